# Sourced by the comparison scripts from the repository's top, with their arguments and the
# default count: reads [-n COUNT] [CORPUS_DIR] into count and corpus (default /tmp/corpus),
# installs the benchmark packages, makes the corpus when it is missing and sets vimora to the
# release build (bench/release_vimora.sh).
count=$bench_default_count
if [ "${1:-}" = "-n" ]; then count=$2; shift 2; fi
corpus=${1:-/tmp/corpus}
tools/deps.sh --bench
[ -f "$corpus/corpus.md5" ] || bench/make-corpus.sh "$corpus" >/dev/null
. bench/release_vimora.sh
