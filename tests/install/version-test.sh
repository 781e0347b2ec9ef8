#!/usr/bin/env bash
# The project's version, set once in CMakeLists.txt, is the one every file a
# user or a package tool reads names: the command line, the Debian changelog,
# the manual page, the AppStream release and the file names in the README.
# Usage: version-test.sh VERSION LUMVARA METAINFO SOURCE_DIR
set -uo pipefail
version=$1 lumvara=$2 metainfo=$3 source=$4
failed=0
expect() {  # what, the text it shows
    case $2 in
        *"$version"*) ;;
        *) printf 'FAIL: %s names %q, not %s\n' "$1" "$2" "$version"; failed=1 ;;
    esac
}
expect "lumvara --version" "$("$lumvara" --version)"
expect "the Debian changelog" "$(head -1 "$source/resources/desktop/changelog")"
expect "the manual page" "$(grep '^\.TH' "$source/resources/desktop/lumvara.1")"
expect "the AppStream release" "$(grep -m1 '<release ' "$metainfo")"
while read -r name; do
    expect "the README's $name" "$name"
done < <(grep -oE 'lumvara[-_][0-9]+\.[0-9]+\.[0-9]+[-_][a-z0-9]+\.(deb|exe)' "$source/README.md" | sort -u)
[ "$failed" -eq 0 ] && echo "every place names $version"
exit "$failed"
