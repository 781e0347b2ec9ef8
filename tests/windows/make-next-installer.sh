#!/usr/bin/env bash
# A newer installer for the upgrade test: cpack's script and files, with
# lumvara.exe replaced by a build whose version information is VERSION, made
# with the script's own defines (VERSION, INST_DIR, OUTFILE).
#
# Usage: make-next-installer.sh MAKENSIS PROJECT_NSI FILES LUMVARA_EXE STRIP VERSION OUTFILE
#   FILES  the directory cpack installed into and made the installer from
set -euo pipefail

makensis=$1
script=$2
files=$3
app=$4
strip=$5
version=$6
outfile=$7

staged=$(dirname "$outfile")/files
rm -rf "$staged"
cp -a "$files" "$staged"
# Stripped, as cpack ships it.
"$strip" -o "$staged/lumvara.exe" "$app"
"$makensis" -XTarget\ amd64-unicode -V2 -DVERSION="$version" -DINST_DIR="$staged" \
    -DOUTFILE="$outfile" "$script"
[ -f "$outfile" ] || { echo "FAIL: makensis made no $outfile" >&2; exit 1; }
