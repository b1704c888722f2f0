#!/usr/bin/env bash
# For a user who built from source: puts the built plug-ins and programs
# where hosts and the shell find them, without root, or takes them away.
#   ./scripts/install.sh --user        ~/.vst3, ~/.lv2 and ~/.local/bin
#   ./scripts/install.sh --uninstall   removes exactly those files again
# Builds first when the build is not there. The data folder (~/Lumvarella:
# the log, the conversions, the remembered account) is never touched.
set -euo pipefail
cd "$(dirname "$0")/.."

artefacts=build/Lumvarella_artefacts/Release
vst3="$HOME/.vst3/Lumvarella.vst3"
lv2="$HOME/.lv2/Lumvarella.lv2"
bin="$HOME/.local/bin"
programs=(lumvarella lumvarella-standalone lumvarella-standin)

case "${1:-}" in
    --user)
        cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
        cmake --build build --target Lumvarella_VST3 Lumvarella_LV2 Lumvarella_Standalone lumvarella lumvarella-standin
        mkdir -p "$(dirname "$vst3")" "$(dirname "$lv2")" "$bin"
        rm -rf "$vst3" "$lv2"
        cp -R "$artefacts/VST3/Lumvarella.vst3" "$vst3"
        cp -R "$artefacts/LV2/Lumvarella.lv2" "$lv2"
        install -m 755 build/cli/lumvarella "$bin/lumvarella"
        install -m 755 "$artefacts/Standalone/Lumvarella" "$bin/lumvarella-standalone"
        install -m 755 build/standin/lumvarella-standin "$bin/lumvarella-standin"
        echo "install: $vst3, $lv2 and ${programs[*]} in $bin"
        case ":$PATH:" in *":$bin:"*) ;; *) echo "install: $bin is not on PATH" ;; esac
        ;;
    --uninstall)
        rm -rf "$vst3" "$lv2"
        for program in "${programs[@]}"; do rm -f "$bin/$program"; done
        echo "install: removed $vst3, $lv2 and ${programs[*]} from $bin"
        ;;
    *)
        echo "usage: $0 --user | --uninstall" >&2
        exit 2
        ;;
esac
