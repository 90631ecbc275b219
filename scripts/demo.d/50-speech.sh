# speech-output: render one reply to PCM audio events, keep the audio as a
# WAV file (the dictation demo feeds it back), and list the installed voices.

show "speech-output --render: one reply rendered to 16-bit PCM audio events"
speech_text="Please open the weekly report and send it to the team."
speech_raw=demo-output/speech-reply.raw
speech_wav=demo-output/speech-reply.wav
: >"$speech_raw"
start_program "$programs"/speech-output --render
# Own copies of the pipes: bash drops PROGRAM once the program has exited,
# which it does right after its last line.
exec {speech_out}<&"${PROGRAM[0]}" {speech_in}>&"${PROGRAM[1]}"
speech_pid=$PROGRAM_PID
speech_request="{\"text\":\"$speech_text\"}"
printf 'host → %s\n' "$speech_request"
printf '%s\n' "$speech_request" >&"$speech_in"
speech_events=0
speech_rate=
while read -r -t 30 speech_line <&"$speech_out"; do
  case $speech_line in
    *'"audio":"'*)
      speech_events=$((speech_events + 1))
      # Each event's chunk is padded base64 of its own, so decode them one by one.
      printf '%s' "$speech_line" | sed 's/.*"audio":"\([^"]*\)".*/\1/' | base64 -d >>"$speech_raw"
      speech_rate=$(printf '%s' "$speech_line" | sed 's/.*"sampleRate":\([0-9]*\).*/\1/')
      if [ "$speech_events" -le 2 ]; then
        printf 'host ← %s…(%d characters)\n' "${speech_line:0:60}" "${#speech_line}"
      fi
      ;;
    *)
      printf 'host ← %s\n' "$speech_line"
      case $speech_line in *'"ended"'*) break ;; esac
      ;;
  esac
done
exec {speech_in}>&- {speech_out}<&-
wait "$speech_pid" 2>/dev/null || true
printf '(%d audio events, %d bytes of PCM at %s Hz)\n' "$speech_events" "$(stat -c %s "$speech_raw")" "${speech_rate:-?}"
if [ -n "$speech_rate" ] && [ -s "$speech_raw" ]; then
  sox -t raw -r "$speech_rate" -e signed-integer -b 16 -c 1 -L "$speech_raw" "$speech_wav"
  rm -f "$speech_raw"
  printf 'saved %s (%s)\n' "$speech_wav" "$(soxi -d "$speech_wav" 2>/dev/null) long"
fi

show "speech-output --voices: the installed voices (first lines of the list)"
speech_voices=$("$programs"/speech-output --voices)
printf '%s\n' "$speech_voices" | sed 's/},{/},\n{/g' | head -n 8 || true
printf '… %s voices in all\n' "$(printf '%s' "$speech_voices" | grep -o '"id":' | wc -l)"
