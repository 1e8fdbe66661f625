#!/usr/bin/env bash
# Builds everything, installs the VST3 for the user's own host and renders the test vocal.
# Arguments go to the render tool (e.g. --set out_gain_db=-6).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh

vst3="build/KivZuri_artefacts/Release/VST3/KIV Zuri.vst3"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/KIV Zuri.vst3"
cp -r "$vst3" "$HOME/.vst3/"

mkdir -p build/renders
build/zuri_render "$vst3" assets/test-vocal.wav build/renders/test-vocal-zuri.wav "$@"
echo "Rendered build/renders/test-vocal-zuri.wav"
