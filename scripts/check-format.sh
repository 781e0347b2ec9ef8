#!/usr/bin/env bash
# Fails when a C++ file of the tree is not formatted as .clang-format says,
# or names something against .clang-tidy's rules. The names are checked over
# the files of a configured build (build-tidy, or LUMVARA_TIDY_DIR), which
# gives clang-tidy the compile commands; nothing is compiled.
#   scripts/check-format.sh                      formatting, and the names of the Linux build
#   scripts/check-format.sh --windows-names DIR  the names of the files only the Windows
#                                                build compiles, DIR a configured Windows build
set -euo pipefail
cd "$(dirname "$0")/.."

# The tree's own sources that the build in $1 compiles (its generated files
# left out); their headers come with them.
compiled_sources() {
    python3 -c '
import json, os, sys
root = os.getcwd() + "/"
build = os.path.abspath(sys.argv[2]) + "/"
for entry in json.load(open(sys.argv[1] + "/compile_commands.json")):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    if path.startswith(root) and not path.startswith(build) and path.endswith(".cpp"):
        print(path[len(root):])
' "$1" "$1" | sort -u | comm -12 - <(git ls-files '*.cpp' | sort)
}

# Compiler warnings are the build's business (-w); only the names are checked.
check_names() {
    local build=$1
    shift
    xargs -r -P "$(nproc)" -n 4 clang-tidy --quiet -p "$build" --extra-arg=-w "$@"
}

if [ "${1:-}" = --windows-names ]; then
    windows_build=${2:?usage: check-format.sh --windows-names BUILD_DIR}
    tidy_dir=${LUMVARA_TIDY_DIR:-build-tidy}
    [ -f "$tidy_dir/compile_commands.json" ] ||
        cmake -S . -B "$tidy_dir" -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
    # clang reads the cross compiler's C++ library; the compiler's own
    # intrinsics headers are GCC's and stay clang's.
    gcc_dir=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
    cross=(--extra-arg=--target=x86_64-w64-mingw32 --extra-arg=-nostdinc++)
    for dir in include/c++ include/c++/x86_64-w64-mingw32 include/c++/backward; do
        cross+=("--extra-arg=-isystem$gcc_dir/$dir")
    done
    comm -23 <(compiled_sources "$windows_build") <(compiled_sources "$tidy_dir") |
        check_names "$windows_build" "${cross[@]}"
    exit 0
fi

files=$(git ls-files '*.cpp' '*.hpp' '*.h')
[ -n "$files" ] || exit 0
# shellcheck disable=SC2086
clang-format --dry-run -Werror $files

tidy_dir=${LUMVARA_TIDY_DIR:-build-tidy}
cmake -S . -B "$tidy_dir" -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
compiled_sources "$tidy_dir" | check_names "$tidy_dir"
