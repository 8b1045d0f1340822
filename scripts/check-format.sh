#!/usr/bin/env bash
# Checks that every C++ source of the checkout is laid out as .clang-format
# says; names the files that are not and exits 1. Mend with clang-format -i.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "check-format: clang-format is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
report=$(git ls-files -z '*.cpp' '*.h' | xargs -0 -n 64 -P "$(nproc)" clang-format --dry-run 2>&1 |
  sed -n 's/^\(.*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u)
if [ -n "$report" ]; then
  echo "check-format: not laid out as .clang-format says (mend with clang-format -i FILE):" >&2
  echo "$report" >&2
  exit 1
fi
echo "check-format: every C++ source is laid out as .clang-format says"
