#!/usr/bin/env bash
# BRACKMOR /NW of two builds side by side over one generated group (the layout of brackmor_bench:
# archives of 5,000 reports, every folder with the files of its type), for each size: runs
# alternating, the median of each, and the system calls a report of one run of each
# (strace -c -f). Release builds, by hand:
#   side_by_side.sh BEFORE/BRACKMOR AFTER/BRACKMOR [REPORTS ...]     (default 10000 50000 100000 200000)
set -euo pipefail
before=$(realpath "$1") after=$(realpath "$2")
shift 2
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10000 50000 100000 200000)
runs=${RUNS:-7}
work=$(mktemp -d /dev/shm/brackmor_side.XXXXXX)
trap 'rm -rf "$work"' EXIT

make_group() { python3 "$(dirname "$0")/make_group.py" "$1" "$2"; }

seconds() {  # one run of $1 over $2, in seconds
    local start end
    start=$(date +%s.%N)
    (cd "$work" && "$1" "$2" /NW >/dev/null)
    end=$(date +%s.%N)
    echo "$end - $start" | bc
}

median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

calls() {  # system calls a report of one run of $1 over $2 with $3 reports
    (cd "$work" && strace -c -f -o "$work/strace.txt" "$1" "$2" /NW >/dev/null)
    awk -v n="$3" '$NF == "total" {printf "%.2f", $4 / n}' "$work/strace.txt"
}

printf '%-8s %12s %12s %7s %14s %14s\n' reports "before s" "after s" ratio "before calls" "after calls"
for n in "${sizes[@]}"; do
    group="$work/g$n"
    mkdir "$group"
    make_group "$group" "$n"
    (cd "$work" && "$before" "$group" /NW >/dev/null)  # both read a warm tree
    b=() a=()
    for ((i = 0; i < runs; i++)); do
        b+=("$(seconds "$before" "$group")")
        a+=("$(seconds "$after" "$group")")
    done
    mb=$(printf '%s\n' "${b[@]}" | median)
    ma=$(printf '%s\n' "${a[@]}" | median)
    printf '%-8s %12.3f %12.3f %7.2f %14s %14s\n' "$n" "$mb" "$ma" "$(echo "$ma / $mb" | bc -l)" \
        "$(calls "$before" "$group" "$n")" "$(calls "$after" "$group" "$n")"
    rm -rf "$group"
done
