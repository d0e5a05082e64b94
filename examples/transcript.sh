# What the walk-throughs (examples/*/run.sh) share. Each one sets here (its
# folder), build (the programs' folder) and mode (its argument), defines
# transcript() (the commands, printed with what they print), sources this
# file and calls readme_transcript with its name: the README shows the
# transcript between the lines
#   <!-- NAME transcript: examples/NAME/run.sh --update-readme writes it -->
#   <!-- end of NAME transcript -->

# Shows a command as run from the example's folder after `make`, then runs it.
run() {
  echo "\$ ../../build/$*"
  local program=$1
  shift
  "$build/$program" "$@"
}

# Without an argument the transcript is printed; --update-readme puts it
# into README.md as well; --check-readme fails when README.md shows
# something else.
readme_transcript() {
  local name=$1
  local readme=$here/../../README.md
  local script="examples/$name/run.sh"
  local begin="<!-- $name transcript: $script --update-readme writes it -->"
  local end="<!-- end of $name transcript -->"
  case "$mode" in
    "")
      transcript
      ;;
    --update-readme | --check-readme)
      local output block current
      output=$(transcript)
      block=$(printf '%s\n```\n%s\n```\n%s' "$begin" "$output" "$end")
      current=$(awk -v b="$begin" -v e="$end" '$0 == b { p = 1 } p { print } $0 == e { p = 0 }' "$readme")
      if [ "$mode" = --check-readme ]; then
        if [ "$current" != "$block" ]; then
          diff <(echo "$current") <(echo "$block") || true
          echo "README.md does not show what $script prints; run $script --update-readme" >&2
          exit 1
        fi
        echo "README.md shows what $script prints"
      else
        python3 - "$readme" "$begin" "$end" "$block" <<'PY'
import sys
path, begin, end, block = sys.argv[1:]
text = open(path).read()
start = text.index(begin)
stop = text.index(end) + len(end)
open(path, "w").write(text[:start] + block + text[stop:])
PY
        echo "$output"
      fi
      ;;
    *)
      echo "Usage: $script [--update-readme | --check-readme]" >&2
      exit 1
      ;;
  esac
}
