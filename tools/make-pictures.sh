#!/usr/bin/env bash
# Draws the program's own pictures into resources/pictures: the window icon at 16, 32 and
# 48 pixels and the 1163x360 logo with transparency. Needs ImageMagick and fonts-dejavu-core.
# The committed pictures came from this script; rerun it only to change them.
set -euo pipefail
cd "$(dirname "$0")/.."
out=resources/pictures
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
mkdir -p "$out"

# The icon: a price tag over barcode bars on a blue tile, drawn at 256 px and scaled down.
convert -size 256x256 xc:none \
    -fill '#1f5fa8' -draw 'roundrectangle 8,8 247,247 40,40' \
    -fill white -draw 'rectangle 40,48 215,176' \
    -fill '#1b1b1b' \
    -draw 'rectangle 52,60 60,164' -draw 'rectangle 68,60 72,164' -draw 'rectangle 80,60 94,164' \
    -draw 'rectangle 102,60 106,164' -draw 'rectangle 114,60 124,164' -draw 'rectangle 132,60 136,164' \
    -draw 'rectangle 144,60 158,164' -draw 'rectangle 166,60 170,164' -draw 'rectangle 178,60 186,164' \
    -draw 'rectangle 194,60 203,164' \
    -fill '#f2a900' -stroke '#8a5a00' -strokewidth 6 \
    -draw 'polygon 120,150 200,150 236,186 200,222 120,222' \
    -stroke none -fill '#8a5a00' -draw 'circle 206,186 214,186' \
    /tmp/icon256.png
for size in 16 32 48; do
    convert /tmp/icon256.png -filter Lanczos -resize "${size}x${size}" -strip "PNG32:$out/icon$size.png"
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
rm -f /tmp/icon256.png
