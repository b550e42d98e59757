#!/usr/bin/env bash
# Draws the program's own pictures into resources/pictures: the icon as SVG (the scalable one
# the package installs) and from it PNGs at 16 to 256 pixels (16, 32 and 48 also go into the
# window), and the 1163x360 logo with transparency. Needs rsvg-convert (librsvg2-bin),
# ImageMagick and fonts-dejavu-core. The committed pictures came from this script; rerun it
# only to change them.
#   tools/make-pictures.sh
# At build time it makes, from those, the pictures at the size the window shows them, with
# the build's own shown-picture tool (resources/ShownPicture.cpp), so the window decodes no
# more pixels than it shows:
#   tools/make-pictures.sh shown OUT-DIR SHOWN-PICTURE-TOOL
set -euo pipefail
cd "$(dirname "$0")/.."
out=resources/pictures

if [ "${1:-}" = shown ]; then
    [ $# -eq 3 ] || { echo "usage: $0 shown OUT-DIR SHOWN-PICTURE-TOOL" >&2; exit 2; }
    mkdir -p "$2"
    # The logo's box on the navigation panel is 116 pixels wide (MainWindow::buildPanel).
    "$3" "$out/logo.png" 116 "$2/logo-shown.png"
    exit 0
fi

font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
mkdir -p "$out"

# The icon: a price tag over barcode bars on a blue tile, on a 256-unit grid.
bars=""
for bar in 52,8 68,4 80,14 102,4 114,10 132,4 144,14 166,4 178,8 194,9; do
    bars+="    <rect x=\"${bar%,*}\" y=\"60\" width=\"${bar#*,}\" height=\"104\"/>"$'\n'
done
cat > "$out/icon.svg" <<SVG
<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">
  <rect x="8" y="8" width="240" height="240" rx="40" fill="#1f5fa8"/>
  <rect x="40" y="48" width="176" height="129" fill="#ffffff"/>
  <g fill="#1b1b1b">
$bars  </g>
  <polygon points="120,150 200,150 236,186 200,222 120,222" fill="#f2a900" stroke="#8a5a00" stroke-width="6"
           stroke-linejoin="miter"/>
  <circle cx="206" cy="186" r="8" fill="#8a5a00"/>
</svg>
SVG
for size in 16 22 24 32 48 64 128 256; do
    rsvg-convert -w "$size" -h "$size" "$out/icon.svg" -o "/tmp/icon$size.png"
    convert "/tmp/icon$size.png" -strip "PNG32:$out/icon$size.png"
    rm -f "/tmp/icon$size.png"
done

# The logo: barcode bars, then the name in two tones, on a transparent ground.
convert -size 1163x360 xc:none \
    -fill '#1f5fa8' -draw 'roundrectangle 10,30 330,330 36,36' \
    -fill white \
    -draw 'rectangle 50,70 66,290' -draw 'rectangle 80,70 88,290' -draw 'rectangle 102,70 130,290' \
    -draw 'rectangle 144,70 152,290' -draw 'rectangle 166,70 186,290' -draw 'rectangle 200,70 208,290' \
    -draw 'rectangle 222,70 250,290' -draw 'rectangle 264,70 272,290' -draw 'rectangle 284,70 292,290' \
    -font "$font" -pointsize 150 -fill '#1f5fa8' -annotate +370+175 'Consulta' \
    -pointsize 150 -fill '#e08a00' -annotate +370+330 'Preços' \
    -strip "PNG32:$out/logo.png"
