#!/usr/bin/env bash
# Regenerates resources/po/messages.pot from the texts the sources mark with
# _(), wxTRANSLATE, wxPLURAL and translatable(), then merges every catalog in
# resources/po with it. New texts arrive untranslated, changed ones fuzzy:
# both make the translations_<code> tests fail until a translator has seen
# them.
#
#   scripts/update-pot.sh           rewrite the template and merge the catalogs
#   scripts/update-pot.sh --check   only compare the template's texts with the
#                                   sources; exit 1 and list them if they differ
#
# XGETTEXT and MSGMERGE name other tools than those on PATH.
set -euo pipefail
cd "$(dirname "$0")/.."

xgettext=${XGETTEXT:-xgettext}
msgmerge=${MSGMERGE:-msgmerge}
pot=resources/po/messages.pot

check=false
case "${1:-}" in
"") ;;
--check) check=true ;;
*)
    echo "usage: $0 [--check]" >&2
    exit 2
    ;;
esac

shopt -s nullglob
sources=(app/*.cpp app/*.hpp app/*/*.cpp app/*/*.hpp status/DongleFacts.hpp dfu/*.cpp dfu/*.hpp)
shopt -u nullglob
if [ ${#sources[@]} -eq 0 ]; then
    echo "$0: no sources under app/ or dfu/" >&2
    exit 1
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

"$xgettext" --from-code=UTF-8 -k_ -kwxTRANSLATE -kwxPLURAL:1,2 -ktranslatable \
    --add-comments=TRANSLATORS --package-name=Lumvara \
    --sort-by-file --force-po -o "$tmp/messages.pot" "${sources[@]}"

# One line per message: context, text and plural text, tab-separated and
# still escaped as in the file, so that no text holds a tab or a newline. The header (the empty text) and obsolete entries are left out.
msgids() {
    awk '
        function flush() {
            if (id != "") print ctxt "\t" id "\t" plural
            ctxt = id = plural = ""
        }
        function unquote(s) { sub(/^[^"]*"/, "", s); sub(/"[ \t]*$/, "", s); return s }
        /^msgctxt /      { flush(); field = "ctxt"; ctxt = unquote($0); next }
        /^msgid /        { if (field != "ctxt") flush(); field = "id"; id = unquote($0); next }
        /^msgid_plural / { field = "plural"; plural = unquote($0); next }
        /^msgstr/        { field = ""; next }
        /^"/ {
            if (field == "ctxt") ctxt = ctxt unquote($0)
            else if (field == "id") id = id unquote($0)
            else if (field == "plural") plural = plural unquote($0)
            next
        }
        { field = "" }
        END { flush() }
    ' "$1" | LC_ALL=C sort
}

if $check; then
    if [ ! -f "$pot" ]; then
        echo "$pot is missing; run scripts/update-pot.sh" >&2
        exit 1
    fi
    msgids "$pot" >"$tmp/old"
    msgids "$tmp/messages.pot" >"$tmp/new"
    if cmp -s "$tmp/old" "$tmp/new"; then
        echo "$pot is current ($(wc -l <"$tmp/new") texts)"
        exit 0
    fi
    show() { awk -F '\t' '{ printf "    %s\"%s\"%s\n", $1 == "" ? "" : "[" $1 "] ", $2, $3 == "" ? "" : " / \"" $3 "\"" }' "$1"; }
    echo "$pot is out of date; run scripts/update-pot.sh" >&2
    if LC_ALL=C comm -13 "$tmp/old" "$tmp/new" >"$tmp/added" && [ -s "$tmp/added" ]; then
        echo "  in the sources, not in the template:" >&2
        show "$tmp/added" >&2
    fi
    if LC_ALL=C comm -23 "$tmp/old" "$tmp/new" >"$tmp/gone" && [ -s "$tmp/gone" ]; then
        echo "  in the template, no longer in the sources:" >&2
        show "$tmp/gone" >&2
    fi
    exit 1
fi

# A run that changes nothing but the creation date leaves the file alone.
if [ -f "$pot" ] && cmp -s <(grep -v '^"POT-Creation-Date:' "$pot") \
    <(grep -v '^"POT-Creation-Date:' "$tmp/messages.pot"); then
    echo "$pot unchanged"
else
    cp "$tmp/messages.pot" "$pot"
    echo "$pot written"
fi

for po in resources/po/*.po; do
    "$msgmerge" --quiet --update --backup=none "$po" "$pot"
    echo "$po merged"
done
