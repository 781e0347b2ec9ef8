#!/usr/bin/env bash
# Renders the artwork in resources/art/*.svg into the files committed in
# resources/: the switch bitmaps, the version panel's logo and the
# application icon (uncompressed entries of 16 to 64 px, the two smallest
# from the icon's small drawing: the window and the tray need no more, and
# decoding larger or compressed entries slows every start), and the icon of
# the installed program at the sizes of the desktop's icon theme. Run by hand
# after changing a drawing; the build copies the results, and renders the
# pictures' larger copies (<name>@1.5x.png and <name>@2x.png) itself. Needs
# rsvg-convert (librsvg2-bin) and icotool (icoutils).
set -euo pipefail
cd "$(dirname "$0")/../resources"

for tool in rsvg-convert icotool; do
    command -v "$tool" >/dev/null || {
        echo "$0: $tool is missing (apt-get install librsvg2-bin icoutils)" >&2
        exit 1
    }
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

render() { # SVG OUTPUT WIDTH HEIGHT
    rsvg-convert --format=png --width="$3" --height="$4" --output="$2" "$1"
}

render art/onS.svg onS.png 44 22
render art/offS.svg offS.png 44 22
render art/LumvaraHeader.svg LumvaraHeader.png 220 60

icons=()
for size in 16 24 32 48 64; do
    drawing=art/LumvaraApp.svg
    [ "$size" -ge 32 ] || drawing=art/LumvaraApp-small.svg
    render "$drawing" "$tmp/icon-$size.png" "$size" "$size"
    icons+=("$tmp/icon-$size.png")
done
icotool --create --output=LumvaraApp.ico "${icons[@]}"

# The theme's scalable entry is art/LumvaraApp.svg itself.
for size in 16 22 24 32 48 64 128 256; do
    drawing=art/LumvaraApp.svg
    [ "$size" -ge 32 ] || drawing=art/LumvaraApp-small.svg
    directory=desktop/icons/${size}x${size}
    mkdir -p "$directory"
    render "$drawing" "$directory/com.tarnwick.Lumvara.png" "$size" "$size"
done

icotool --list LumvaraApp.ico
echo "Rendered onS.png, offS.png, LumvaraHeader.png, LumvaraApp.ico and desktop/icons"
