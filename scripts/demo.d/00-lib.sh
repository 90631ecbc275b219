# Helpers shared by the demo parts: talk to a program over pipes and show
# each line the host writes (→) and reads (←).
show() { printf '\n== %s\n' "$*"; }

# start_program PROGRAM ARGS...: runs PROGRAM (from $programs) as a coprocess.
start_program() {
  coproc PROGRAM { "$@"; }
}

# ask LINE: writes one request line and prints it with the reply line.
ask() {
  printf 'host → %s\n' "$1"
  printf '%s\n' "$1" >&"${PROGRAM[1]}"
  local reply
  if read -r -t 20 reply <&"${PROGRAM[0]}"; then
    printf 'host ← %s\n' "$reply"
    LAST_REPLY=$reply
  else
    printf 'host ← (no reply)\n'
    LAST_REPLY=
  fi
}

stop_program() {
  exec {PROGRAM[1]}>&- 2>/dev/null || true
  wait "$PROGRAM_PID" 2>/dev/null || true
}
