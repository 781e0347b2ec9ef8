#!/usr/bin/env bash
# Checks one catalog against the template:
#
#   scripts/check-translations.sh resources/po/de.po resources/po/messages.pot
#
# It fails when a text of the template is missing from the catalog, still
# untranslated or fuzzy, when the catalog holds texts the template no longer
# has (it was not merged), when its header does not name its language, or
# when a translation drops what the window relies on: the blanks at either
# end (the window joins these texts with others), the brand and technical
# names, and the numbers. Every fault is listed before it exits 1.
#
# MSGCMP, MSGATTRIB and MSGEXEC name other tools than those on PATH.
set -euo pipefail

# Kept word for word in every language wherever the English text has them.
keep=(Tarnwick Auracast aptX "LE Audio" GATT RSSI)

# msgexec calls this script back once per message: the text in
# MSGEXEC_MSGID, its translation on standard input.
if [ "${1:-}" = "--entry" ]; then
    id=$MSGEXEC_MSGID
    str=$(
        cat
        printf x
    )
    str=${str%x}
    [ -n "$id" ] && [ -n "$str" ] || exit 0
    where="${MSGEXEC_LOCATION:-?}: \"$id\""
    status=0
    fail() {
        echo "$where: $*" >&2
        status=1
    }
    leading() { printf '%s' "${1%%[![:space:]]*}"; }
    trailing() { printf '%s' "${1##*[![:space:]]}"; }
    [ "$(leading "$id")" = "$(leading "$str")" ] ||
        fail "translation must start with the same blanks as the text"
    [ "$(trailing "$id")" = "$(trailing "$str")" ] ||
        fail "translation must end with the same blanks as the text"
    for name in "${keep[@]}"; do
        if [[ $id == *"$name"* && $str != *"$name"* ]]; then
            fail "translation must keep \"$name\""
        fi
    done
    for number in $(grep -o '[0-9]\+' <<<"$id" || true); do
        grep -q "\(^\|[^0-9]\)$number\([^0-9]\|$\)" <<<"$str" ||
            fail "translation must keep the number $number"
    done
    exit $status
fi

if [ $# -ne 2 ]; then
    echo "usage: $0 CATALOG.po TEMPLATE.pot" >&2
    exit 2
fi
po=$1
pot=$2
msgcmp=${MSGCMP:-msgcmp}
msgattrib=${MSGATTRIB:-msgattrib}
msgexec=${MSGEXEC:-msgexec}
code=$(basename "$po" .po)
status=0

# Every text of the template translated (msgcmp counts fuzzy and empty
# translations as missing)...
"$msgcmp" "$po" "$pot" || status=1
# ...and no text the template lacks.
"$msgcmp" --use-fuzzy --use-untranslated "$pot" "$po" 2>&1 |
    sed '/warning: this message is not used/d; s/this message is used but not defined in .*/in the catalog but not in the template; run scripts\/update-pot.sh/' >&2 ||
    status=1

# The texts of the entries msgattrib picks, one a line, without the header.
texts() { "$msgattrib" --no-wrap --no-obsolete "$@" "$po" | grep '^msgid "' | grep -vx 'msgid ""' || true; }
for kind in fuzzy untranslated; do
    case $kind in
    fuzzy) found=$(texts --only-fuzzy) ;;
    untranslated) found=$(texts --untranslated) ;;
    esac
    if [ -n "$found" ]; then
        echo "$po: $kind entries:" >&2
        echo "$found" >&2
        status=1
    fi
done

# shellcheck disable=SC2016 # expanded by the inner shell
header=$("$msgexec" -i "$po" sh -c '[ -n "$MSGEXEC_MSGID" ] || cat')
for field in "Language: $code" "Content-Type: text/plain; charset=UTF-8" "Plural-Forms: nplurals=.*"; do
    grep -qx "$field" <<<"$header" || {
        echo "$po: header lacks \"$field\"" >&2
        status=1
    }
done

"$msgexec" -i "$po" bash "$0" --entry || status=1

if [ $status -eq 0 ]; then
    echo "$po: complete"
fi
exit $status
