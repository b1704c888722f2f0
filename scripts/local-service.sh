# Sourced, not run: start_local_service STANDIN WORK [OPTION...] starts the
# local service on free loopback ports, appends its process to the caller's
# pids and points the plug-in's addresses (and origin) at it. The caller stops it.
start_local_service() {
    local standin="$1" work="$2"
    shift 2
    "$standin" --api-port 0 --storage-port 0 "$@" > "$work/standin.out" &
    pids+=($!)
    for _ in $(seq 50); do [ -s "$work/standin.out" ] && break; sleep 0.1; done
    local api storage
    api=$(head -n 1 "$work/standin.out" | sed -E 's/.*api=([^ ]+).*/\1/')
    storage=$(head -n 1 "$work/standin.out" | sed -E 's/.*storage=([^ ]+).*/\1/')
    origin=${api%/api}
    export LUMVARELLA_API_BASE_URL="$api" LUMVARELLA_STORAGE_BASE_URL="$storage"
    export LUMVARELLA_UPDATE_MANIFEST_URL="$origin/plugins/version.txt" LUMVARELLA_DOWNLOAD_PAGE_URL="$origin/plugin/"
}
