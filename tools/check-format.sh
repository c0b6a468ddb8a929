#!/usr/bin/env bash
# Checks every C++ source of the checkout against .clang-format; lists the files that differ and
# fails when there are any. Fix them with: clang-format -i FILE...
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

if ! command -v clang-format >/dev/null; then
  echo "clang-format is not installed (on Debian: apt-get install clang-format)" >&2
  exit 1
fi
# The files git tracks or would track; outside a git checkout, every source but the build folders'.
if ! files=$(git ls-files --cached --others --exclude-standard '*.cpp' '*.h' 2>/dev/null) || [ -z "$files" ]; then
  files=$(find . \( -name '.git' -o -name 'build*' \) -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
fi

differ=()
checked=0
while read -r file; do
  [ -f "$file" ] || continue
  checked=$((checked + 1))
  if ! clang-format --dry-run -Werror "$file" >/dev/null 2>&1; then
    differ+=("${file#./}")
  fi
done <<< "$files"

if [ ${#differ[@]} -gt 0 ]; then
  echo "These files differ from .clang-format ($(clang-format --version | head -n 1)):" >&2
  printf '  %s\n' "${differ[@]}" >&2
  echo "Format them with: clang-format -i ${differ[*]}" >&2
  exit 1
fi
echo "Format: all $checked sources follow .clang-format"
