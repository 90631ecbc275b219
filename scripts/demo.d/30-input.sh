# window-control input: selects an xterm that runs a shell, types a command
# into it with "submit" (text, then the Return key) and shows what the
# command printed.
show "window-control: typing a command into a shell with submit"
demo_shell_output="$PWD/demo-output/typed-command.txt"
rm -f "$demo_shell_output"
xterm -u8 -T 'Kilvra demo shell' -e sh -c 'PS1="$ " exec sh' >/dev/null 2>&1 &
demo_shell=$!
for _ in $(seq 200); do xdotool search --onlyvisible --name '^Kilvra demo shell$' >/dev/null 2>&1 && break; sleep 0.05; done

start_program "$programs"/window-control
ask '{"id":"1","operation":"list"}'
# The window entry of the demo shell, as the host would pick it from the list.
demo_window=$(printf '%s' "$LAST_REPLY" | python3 -c '
import json, sys
for w in json.load(sys.stdin).get("result", {}).get("windows", []):
    if w.get("title") == "Kilvra demo shell":
        print(json.dumps({"windowId": w["windowId"], "pid": w["pid"], "launched": w["launched"]})[1:-1])
        break')
ask "{\"id\":\"2\",\"operation\":\"select\",$demo_window}"
demo_generation=$(printf '%s' "$LAST_REPLY" | python3 -c 'import json, sys; print(json.load(sys.stdin).get("result", {}).get("generation", ""))' || true)
demo_command="printf 'Typed by Kilvra into %s: %s\\n' \"\$(uname -s)\" 'héllo 世界 👋' | tee $demo_shell_output"
ask "$(python3 -c 'import json, sys; print(json.dumps({"id": "3", "operation": "input", "generation": sys.argv[1], "kind": "submit", "text": sys.argv[2]}, ensure_ascii=False))' "$demo_generation" "$demo_command")"
for _ in $(seq 200); do [ -s "$demo_shell_output" ] && break; sleep 0.05; done
printf 'the shell printed: %s\n' "$(cat "$demo_shell_output" 2>/dev/null || echo '(nothing)')"

show "window-control: a refused submit (carriage return) types nothing"
ask "{\"id\":\"4\",\"operation\":\"input\",\"generation\":\"$demo_generation\",\"kind\":\"submit\",\"text\":\"rm -rf x\\r\"}"
stop_program
kill "$demo_shell" 2>/dev/null || true
wait "$demo_shell" 2>/dev/null || true
