# Sourced by the source checks' self-tests: `fresh_copy` makes $work/tree a copy of the files
# listed in `baseline`, taken from $src. The files are gathered once; every later copy is one cp.
fresh_copy() {
    if [ ! -d "$work/pristine" ]; then
        for f in "${baseline[@]}"; do
            mkdir -p "$work/pristine/$(dirname "$f")"
            cp "$src/$f" "$work/pristine/$f" || { rm -rf "$work/pristine"; return 1; }
        done
    fi
    rm -rf "$work/tree"
    cp -a "$work/pristine" "$work/tree"
}
