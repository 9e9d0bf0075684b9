#!/usr/bin/env bash
# The layer check holds on the tree as it is, and refuses an include that runs upward, from a
# room into the root, from one feature into another, and from the engines into the screens.
set -euo pipefail
top="$1"
"$top/scripts/check-layers" "$top" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scripts"
cp "$top/scripts/check-layers" "$top/scripts/layers.txt" "$work/scripts/"
mkdir -p "$work/app/base" "$work/app/model" "$work/app/cloud" "$work/app/transfer" "$work/app/root" "$work/lan"
touch "$work/app/base/Base.h" "$work/app/root/Root.h" "$work/app/transfer/Picker.h" "$work/lan/Engine.h"
printf '#include "app/base/Base.h"\n#include "lan/Engine.h"\n' > "$work/app/model/Fine.cpp"
"$work/scripts/check-layers" "$work" >/dev/null

expect_refused() {  # file, include
    printf '#include "%s"\n' "$2" > "$work/$1"
    if out=$("$work/scripts/check-layers" "$work"); then
        echo "not refused: $1 including $2"; exit 1
    fi
    grep -q "$1:1: " <<<"$out" || { echo "refusal does not name $1: $out"; exit 1; }
    rm "$work/$1"
}
expect_refused app/model/Up.cpp app/root/Root.h
expect_refused app/cloud/Sideways.cpp app/transfer/Picker.h
expect_refused app/base/Up.h app/transfer/Picker.h
expect_refused lan/Up.cpp app/base/Base.h
echo "check-layers refuses every upward include"
