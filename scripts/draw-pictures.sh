#!/usr/bin/env bash
# Draws the window's pictures into resources/images, at their own size and at
# twice it for high-density screens. Needs ImageMagick (convert) and the
# Poppins fonts in resources/fonts. Run again after changing a drawing.
set -euo pipefail
cd "$(dirname "$0")/.."

out=resources/images
font=resources/fonts/Poppins-SemiBold.ttf
mkdir -p "$out"

# $1: scale (1 or 2); $2: file suffix ("" or "_2x")
draw() {
    local s=$1 suffix=$2
    local w=$((610 * s)) h=$((250 * s))

    # Background: near-black, lit by a faint violet glow from the lower left
    # and a cooler one from the upper right, with a thin rule above the logo row.
    convert -size "${w}x${h}" xc:'#111114' \
        -sparse-color Shepards "0,${h} #272040  $((w / 2)),$((h / 2)) #111114  ${w},0 #181b26  ${w},${h} #0c0c0e  0,0 #131317" \
        -fill '#1e1f24' -draw "rectangle $((10 * s)),$((205 * s)) $((600 * s - 1)),$((206 * s - 1))" \
        -strip "PNG32:$out/background$suffix.png"

    # Logo: a small waveform mark and the name, light grey on transparency.
    local bars=""
    local heights=(6 12 18 10 14 8)
    for i in "${!heights[@]}"; do
        local x=$(((1 + i * 3) * s)) bh=$((heights[i] * s))
        local y0=$(((22 * s - bh) / 2))
        bars+="roundrectangle $x,$y0 $((x + 2 * s - 1)),$((y0 + bh - 1)) $s,$s "
    done
    convert -size "$((129 * s))x$((22 * s))" xc:none -fill '#E7E7E9' -draw "$bars" \
        -font "$font" -pointsize "$((17 * s))" -gravity West -annotate "+$((22 * s))+0" 'lumvarella' \
        -strip "PNG32:$out/logo$suffix.PNG"

    # Check circle: a light green disc with a dark check mark.
    convert -size "$((16 * s))x$((16 * s))" xc:none -fill '#B0E895' \
        -draw "circle $((8 * s - 1)).5,$((8 * s - 1)).5 $((8 * s - 1)).5,0.5" \
        -stroke '#18181B' -strokewidth "$((2 * s))" -fill none \
        -draw "stroke-linecap round stroke-linejoin round path 'M $((4 * s)),$((8 * s)) L $((7 * s)),$((11 * s)) L $((12 * s)),$((5 * s))'" \
        -strip "PNG32:$out/check_circle$suffix.png"

    # Drop-down arrow: a downward triangle in the accent colour.
    convert -size "$((16 * s))x$((8 * s))" xc:none -fill '#8C61FE' \
        -draw "polygon 0,0 $((16 * s)),0 $((8 * s)),$((8 * s))" \
        -strip "PNG32:$out/dropdown$suffix.png"

    # Tick: a bold tick mark in the accent colour.
    convert -size "$((31 * s))x$((22 * s))" xc:none -stroke '#8C61FE' -strokewidth "$((4 * s))" -fill none \
        -draw "stroke-linecap round stroke-linejoin round path 'M $((3 * s)),$((11 * s)) L $((11 * s)),$((19 * s)) L $((28 * s)),$((3 * s))'" \
        -strip "PNG32:$out/tick$suffix.png"
}

# The application's icon (desktop entry, Windows installer): the logo's
# waveform mark, large, on the window's dark violet ground.
draw_icon() {
    local size=256 bars=""
    local heights=(60 120 180 100 140 80)
    for i in "${!heights[@]}"; do
        local x=$((43 + i * 30)) y0=$(((size - heights[i]) / 2))
        bars+="roundrectangle $x,$y0 $((x + 19)),$((y0 + heights[i] - 1)) 10,10 "
    done
    convert -size "${size}x${size}" xc:none \
        \( -size "${size}x${size}" xc:'#111114' \
           -sparse-color Shepards "0,$size #3a2d66  $((size / 2)),$((size / 2)) #17171c  $size,0 #1f2433" \
           \( -size "${size}x${size}" xc:none -fill white -draw "roundrectangle 0,0 $((size - 1)),$((size - 1)) 48,48" \) \
           -compose DstIn -composite \) -compose Over -composite \
        -fill '#E7E7E9' -draw "$bars" \
        -strip "PNG32:$out/lumvarella-icon.png"
}

draw 1 ""
draw 2 "_2x"
draw_icon
identify "$out"/*
