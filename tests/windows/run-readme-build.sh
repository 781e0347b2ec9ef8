#!/usr/bin/env bash
# The README's "Building from Linux" lines for Windows, taken from README.md
# and run exactly as written, in a copy of the source tree with no build
# directory of its own (the Windows libraries from their cache): they must
# make lumvara.exe, the installer and SHA256SUMS without any other option.
#
# Usage: run-readme-build.sh SOURCE_DIR
set -euo pipefail

source_dir=$1
workdir=$(mktemp -d)
trap 'rm -rf "$workdir"' EXIT

fail() {
    echo "FAIL: $*" >&2
    [ -s "$workdir/build.log" ] && tail -n 40 "$workdir/build.log" >&2
    exit 1
}

# The first sh block after the "Building from Linux" paragraph's start.
awk '/^\*\*Building from Linux\*\*/ { found = 1; next }
     found && /^```sh$/ { inside = 1; next }
     inside && /^```$/ { exit }
     inside { print }' "$source_dir/README.md" >"$workdir/block.sh"
[ -s "$workdir/block.sh" ] || fail "no sh block after \"Building from Linux\" in README.md"
echo "the README's lines:"
cat "$workdir/block.sh"

tar -C "$source_dir" --exclude='./build*' --exclude=./.git --exclude=./.cache -cf - . |
    tar -C "$workdir" -xf - --one-top-level=tree
(cd "$workdir/tree" && bash -euo pipefail "$workdir/block.sh") >"$workdir/build.log" 2>&1 ||
    fail "the README's lines failed"

version=$(sed -n 's/^project(Lumvara VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
for file in lumvara.exe "lumvara-$version-win64.exe" SHA256SUMS; do
    [ -f "$workdir/tree/build-windows/$file" ] || fail "the README's lines made no build-windows/$file"
done
echo "made build-windows/lumvara.exe, lumvara-$version-win64.exe and SHA256SUMS"
