// dictation-relay: makes a private channel, opens the voice-typing worker's
// bundle beside this executable, and copies bytes between the host and it.
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "common/main_queue.h"
#include "common/uuid.h"
#include "dictation-relay/unix_socket_channel.h"
#include "dictation-relay/posix_spawn_launcher.h"
#include "dictation-relay/posix_relay_process.h"
#include "dictation-relay/relay.h"

int main(int argc, char** argv) {
  using namespace kilvra;
  using namespace kilvra::relay;
  static MainQueue mainThread;
  static UnixSocketChannel channel(STDIN_FILENO, STDOUT_FILENO);
  static PosixSpawnLauncher launcher(mainThread);
  static PosixRelayProcess process;

  // The executable itself, not argv[0]: a bare name or a relative path in
  // argv[0] would make the bundle depend on the search path or the working
  // directory. When it cannot be read the path stays empty and the relay
  // refuses to open any bundle.
  std::error_code error;
  std::string executable = std::filesystem::read_symlink("/proc/self/exe", error).string();
  if (error) executable.clear();

  static Relay relay(mainThread, channel, launcher, process,
                     {.commandLine = std::vector<std::string>(argv, argv + argc),
                      .executablePath = executable,
                      .newUuid = newUuid,
                      .userId = getuid()});
  relay.start();
  mainThread.run();
  process.exitProcess(0);
}
