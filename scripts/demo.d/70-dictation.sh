# dictation-relay in host-audio mode: the reply that speech-output rendered
# (or, without it, the same sentence spoken by flite) is sent back as audio
# chunks at the pace of live speech, and the running transcript comes back.

show "dictation-relay --audio: a spoken sentence sent as audio chunks, transcribed on this machine"
dictation_dir=$(mktemp -d /tmp/kilvra-demo-dictation-XXXXXX)
dictation_wav=demo-output/speech-reply.wav
if [ ! -s "$dictation_wav" ]; then
  dictation_wav=$dictation_dir/speech.wav
  flite -voice slt -t "Please open the weekly report and send it to the team." -o "$dictation_wav"
fi
dictation_rate=$(soxi -r "$dictation_wav")
# A second of silence after the speech, as a speaker would pause before "stop".
sox "$dictation_wav" -c 1 -b 16 -e signed-integer -L -t raw "$dictation_dir/speech.raw" pad 0 1
split -b $((dictation_rate / 10 * 2)) -d -a 4 "$dictation_dir/speech.raw" "$dictation_dir/chunk-"
printf '(audio: %s, %s Hz)\n' "$dictation_wav" "$dictation_rate"

start_program "$programs"/dictation-relay en-US --audio "$dictation_rate"
exec {dictation_out}<&"${PROGRAM[0]}" {dictation_in}>&"${PROGRAM[1]}"
dictation_pid=$PROGRAM_PID
printf 'host → (starts dictation-relay en-US --audio %s)\n' "$dictation_rate"
read -r -t 30 dictation_line <&"$dictation_out" && printf 'host ← %s\n' "$dictation_line"

# Events are read in the background while the chunks go out.
(
  transcript=
  while read -r -t 30 line <&"$dictation_out"; do
    printf 'host ← %s\n' "$line"
    case $line in
      '{"text":'*) transcript=$(printf '%s' "$line" | sed 's/^{"text":"\(.*\)"}$/\1/') ;;
      *'"ended"'*) break ;;
    esac
  done
  printf 'transcript: %s\n' "$transcript"
) &
dictation_reader=$!
dictation_chunks=0
for chunk in "$dictation_dir"/chunk-*; do
  printf '{"audio":"%s"}\n' "$(base64 -w0 "$chunk")" >&"$dictation_in"
  dictation_chunks=$((dictation_chunks + 1))
  [ "$dictation_chunks" -eq 1 ] && printf 'host → {"audio":"…"} (one line per 100 ms of speech)\n'
  sleep 0.1
done
printf 'host → stop   (after %d audio lines)\n' "$dictation_chunks"
printf 'stop\n' >&"$dictation_in"
wait "$dictation_reader" 2>/dev/null || true
exec {dictation_in}>&- {dictation_out}<&-
wait "$dictation_pid" 2>/dev/null || true
rm -rf "$dictation_dir"
