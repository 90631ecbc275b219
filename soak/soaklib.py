"""Helpers shared by the soak scripts: build paths, resident memory, an Xvfb
desktop with openbox and a private PulseAudio server, all removed on exit."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
BIN = os.path.join(BUILD, "bin")


def need(path):
    if not os.path.exists(path):
        sys.exit("missing %s: build first (scripts/build.sh)" % path)
    return path


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def descriptors(pid):
    return len(os.listdir("/proc/%d/fd" % pid))


def wait_until(check, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if check():
            return
        time.sleep(0.05)
    raise RuntimeError("timed out waiting for " + what)


def processes_running(executable):
    """Process ids whose executable is `executable` (zombies included)."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink("/proc/%s/exe" % entry) == executable:
                    found.append(int(entry))
            except OSError:
                pass
    return found


class Desktop:
    """Xvfb with openbox; `environment` is what a client needs."""

    def __init__(self):
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24", "-nolisten",
                                      "tcp", "-noreset"], pass_fds=(write,), stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        while not number.endswith(b"\n"):
            got = os.read(read, 16)
            if not got:
                raise RuntimeError("Xvfb did not start")
            number += got
        os.close(read)
        self.environment = dict(os.environ, DISPLAY=":" + number.decode().strip())
        self.windowManager = subprocess.Popen(["openbox", "--sm-disable"], env=self.environment,
                                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.environment,
                                          capture_output=True, text=True).stdout.find("window id") >= 0,
                   20, "openbox")
        self.clients = []

    def start(self, argv):
        process = subprocess.Popen(argv, env=self.environment, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        self.clients.append(process)
        return process

    def close(self):
        for process in self.clients + [self.windowManager, self.xvfb]:
            process.kill()
            process.wait()


class SoundServer:
    """A private PulseAudio server with one null sink."""

    def __init__(self):
        self.directory = tempfile.mkdtemp(prefix="kilvra-soak-sound-")
        for sub in ("home", "run", "state"):
            os.mkdir(os.path.join(self.directory, sub))
        socket = os.path.join(self.directory, "run", "native")
        self.environment = dict(os.environ, PULSE_SERVER="unix:" + socket, HOME=self.directory + "/home",
                                XDG_RUNTIME_DIR=self.directory + "/run", PULSE_RUNTIME_PATH=self.directory + "/run",
                                PULSE_STATE_PATH=self.directory + "/state")
        self.server = subprocess.Popen(["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                        "--use-pid-file=no", "--disable-shm=yes",
                                        "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket,
                                        "--load=module-null-sink sink_name=speakers rate=16000 channels=1"],
                                       env=self.environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: subprocess.run(["pactl", "info"], env=self.environment,
                                          capture_output=True).returncode == 0, 20, "pulseaudio")

    def count(self, what):
        """Lines of `pactl list short <what>` (sink-inputs, clients), pactl's own client left out."""
        out = subprocess.run(["pactl", "list", "short", what], env=self.environment, capture_output=True,
                             text=True).stdout
        return len([line for line in out.splitlines() if line.strip() and not line.rstrip().endswith("pactl")])

    def close(self):
        self.server.kill()
        self.server.wait()
        shutil.rmtree(self.directory, ignore_errors=True)
