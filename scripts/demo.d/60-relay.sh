# The dictation relay as the host uses it: a check run through the private
# channel to the worker and back, then check-and-wait mode ended by "stop".

# read_event: prints the next line the relay writes, as the host reads it.
read_event() {
  local line
  if read -r -t 20 line <&"${PROGRAM[0]}"; then
    printf 'host ← %s\n' "$line"
  else
    printf 'host ← (nothing)\n'
  fi
}

show "dictation-relay en-US --check: the worker's own ready event comes back through the relay"
start_program "$programs"/dictation-relay en-US --check
relay_pid=$PROGRAM_PID
read_event
wait "$relay_pid"; printf 'relay exit status %s\n' "$?"

show "dictation-relay en-US --check-wait, then stop"
start_program "$programs"/dictation-relay en-US --check-wait
relay_pid=$PROGRAM_PID
read_event
printf 'host → stop\n'
printf 'stop\n' >&"${PROGRAM[1]}"
read_event
read_event
wait "$relay_pid"; printf 'relay exit status %s\n' "$?"
