#!/usr/bin/env bash
# Fails when a C++ file of the tree is not formatted as .clang-format says,
# or names something against .clang-tidy's rules. The names are checked over
# the files of a configured build (build-tidy, or LUMVARA_TIDY_DIR), which
# gives clang-tidy the compile commands; nothing is compiled.
set -euo pipefail
cd "$(dirname "$0")/.."
files=$(git ls-files '*.cpp' '*.hpp' '*.h')
[ -n "$files" ] || exit 0
# shellcheck disable=SC2086
clang-format --dry-run -Werror $files

tidy_dir=${LUMVARA_TIDY_DIR:-build-tidy}
cmake -S . -B "$tidy_dir" -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
# The tree's own sources that this build compiles; their headers come with them.
sources=$(python3 -c '
import json, os, sys
root = os.getcwd() + "/"
for entry in json.load(open(sys.argv[1])):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    if path.startswith(root) and not path.startswith(os.path.abspath(sys.argv[2]) + "/"):
        print(path[len(root):])
' "$tidy_dir/compile_commands.json" "$tidy_dir" | sort -u)
tracked=$(git ls-files '*.cpp' | sort)
checked=$(comm -12 <(echo "$sources") <(echo "$tracked"))
# Compiler warnings are the build's business (-w); only the names are checked.
echo "$checked" | xargs -P "$(nproc)" -n 4 clang-tidy --quiet -p "$tidy_dir" --extra-arg=-w
