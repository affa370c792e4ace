#!/usr/bin/env bash
# Checks that every folder includes only itself and the folders below it:
#
#   dltool, writer, snwriter  ->  dialogs  ->  dlconfig  ->  download  ->  link  ->  platform, common, chipseal
#
# (snwriter may also use writer.) Prints each include against the grain and fails when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A allowed=(
  [chipseal]=""
  [platform]=""
  [common]=""
  [link]="platform common chipseal"
  [download]="link platform common chipseal"
  [dlconfig]="download link platform common chipseal"
  [dialogs]="dlconfig download link platform common chipseal"
  [dltool]="dialogs dlconfig download link platform common chipseal"
  [writer]="dialogs dlconfig download link platform common chipseal"
  [snwriter]="writer dialogs dlconfig download link platform common chipseal"
)
known="${!allowed[*]}"

bad=0
for folder in "${!allowed[@]}"; do
  [ -d "$folder" ] || continue
  while IFS= read -r hit; do
    file=${hit%%:*}
    rest=${hit#*:}
    line=${rest%%:*}
    target=$(sed -E 's/^[^"]*"([^/"]+)\/.*/\1/' <<<"${rest#*:}")
    [ "$target" = "$folder" ] && continue
    # Only the project's own folders are checked (Qt and system headers use <...>).
    [[ " $known " == *" $target "* ]] || continue
    if [[ " ${allowed[$folder]} " != *" $target "* ]]; then
      echo "$file:$line: $folder/ must not include $target/ (${rest#*:})"
      bad=1
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[^/"]+/' "$folder" --include='*.h' --include='*.cpp' || true)
done

if [ "$bad" -ne 0 ]; then
  echo "Includes against the direction of the layers (see above)."
  exit 1
fi
echo "Layer includes: every folder uses only the folders below it."
