#!/usr/bin/env bash
# CipherCore's whole-file encryption and decryption over a 1 GiB file in the page cache (a tmpfs
# folder), against what the format allows, measured in the same run: encryption is serial AES-CFB,
# so its limit is `openssl speed -evp aes-256-cfb`; decryption runs the cipher in parallel batches,
# so its limit is the digest, `openssl speed -evp sha1` (both at 16384-byte blocks). Also against
# age with a recipient (skipped with a note when age is not installed), against the serial
# openssl enc + sha1sum passes, and our peak resident set at 64 MiB and at the full size, to show
# that memory does not grow with the file.
#
# Builds nothing: the build folder must already hold ciphercore_bench (a Release build is what the
# figures are meant for).
#
# usage: ciphercore/bench/run_throughput.sh [BUILD_DIR]        (default: build/release)
# environment: BENCH_DIR       tmpfs folder for the files (default /dev/shm)
#              BENCH_SIZE_MIB  file size (default 1024)
#              BENCH_ROUNDS    each time is the best of this many runs (default 3)
set -euo pipefail

repo="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$repo/build/release}" && pwd)"
driver="$build/ciphercore/bench/ciphercore_bench"
bench_dir="${BENCH_DIR:-/dev/shm}"
size_mib="${BENCH_SIZE_MIB:-1024}"
small_mib=64
rounds="${BENCH_ROUNDS:-3}"
key_hex="000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
iv_hex="39303437323631383335303931373236"

if [[ ! -x "$driver" ]]; then
  echo "no $driver: build it first (cmake --build $build --target ciphercore_bench)" >&2
  exit 2
fi
for tool in openssl sha1sum awk; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 2; }
done
if [[ "$(stat -f -c %T "$bench_dir")" != "tmpfs" ]]; then
  echo "warning: $bench_dir is not tmpfs; the figures include storage speed" >&2
fi
needed_kib=$(( (size_mib * 4 + small_mib * 3 + 64) * 1024 ))
free_kib="$(df -Pk "$bench_dir" | awk 'NR == 2 { print $4 }')"
if (( free_kib < needed_kib )); then
  echo "$bench_dir has $((free_kib / 1024)) MiB free, $((needed_kib / 1024)) MiB are needed" >&2
  exit 2
fi

work="$(mktemp -d "$bench_dir/ciphercore-bench.XXXXXX")"
cleanup() { chmod -R u+w "$work" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
mkdir -p "$work/root" "$work/ours" "$work/ours-small"
export TARVOS_ROOT="$work/root"

# Random-looking content at memory speed: AES-128-CTR over zeros.
make_source() { # path MiB
  head -c "$(( $2 * 1024 * 1024 ))" /dev/zero |
    openssl enc -aes-128-ctr -nosalt -K "${key_hex:0:32}" -iv "$iv_hex" >"$1"
}

now_ns() { date +%s%N; }

# Wall time in seconds of one run of a command.
seconds_of() {
  local start end
  start="$(now_ns)"
  "$@" >/dev/null
  end="$(now_ns)"
  awk -v t="$(( end - start ))" 'BEGIN { print t / 1e9 }'
}

min_of() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }
max_of() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b > a) ? b : a }'; }

value_of() { # name output
  awk -F= -v name="$1" '$1 == name { print $2 }' <<<"$2"
}

# The 16384-byte column of "openssl speed -evp ALGORITHM", in MB/s (10^6 bytes).
openssl_speed_mbs() {
  openssl speed -evp "$1" -seconds 1 2>/dev/null |
    awk 'tolower($1) == tolower("'"$1"'") { v = $NF; sub(/k$/, "", v); print v / 1000 }' | tail -n 1
}

source="$work/source.bin"
small="$work/small.bin"
make_source "$source" "$size_mib"
make_source "$small" "$small_mib"

# In a virtual machine the first touch of a memory page costs far more than the copy into it, and
# every program timed here writes a new file. Writing and removing a file as large as everything
# the runs keep at once lets all of them reuse pages that are already backed.
head -c "$(( size_mib * 3 ))M" /dev/zero >"$work/warm-up"
rm -f "$work/warm-up"

have_age=no
if command -v age >/dev/null && command -v age-keygen >/dev/null; then
  have_age=yes
  age-keygen -o "$work/age.key" 2>/dev/null
  age_recipient="$(age-keygen -y "$work/age.key")"
else
  echo "age is not installed: its rows are skipped (scripts/setup installs it)" >&2
fi

# Rounds interleave ours with the baseline, so that whatever else the machine is doing weighs on
# both alike; each figure is the best of its rounds.
our_enc="" our_dec="" enc_s="" dec_s="" sha_s="" rss="" age_enc="" age_dec=""
for ((round = 0; round < rounds; ++round)); do
  ours="$("$driver" "$source" "$work/ours" --key-length 32 --rounds 1)"
  if [[ "$(value_of round_trip_identical "$ours")" != yes ]]; then
    echo "ciphercore_bench: the decrypted file differs from the source" >&2
    exit 1
  fi
  our_enc="$(min_of "$our_enc" "$(value_of encrypt_seconds "$ours")")"
  our_dec="$(min_of "$our_dec" "$(value_of decrypt_seconds "$ours")")"
  rss="$(max_of "$rss" "$(value_of max_rss_kib "$ours")")"
  enc_s="$(min_of "$enc_s" "$(seconds_of openssl enc -aes-256-cfb -K "$key_hex" -iv "$iv_hex" \
    -in "$source" -out "$work/openssl.enc")")"
  dec_s="$(min_of "$dec_s" "$(seconds_of openssl enc -d -aes-256-cfb -K "$key_hex" -iv "$iv_hex" \
    -in "$work/openssl.enc" -out "$work/openssl.dec")")"
  rm -f "$work/openssl.enc" "$work/openssl.dec"
  sha_s="$(min_of "$sha_s" "$(seconds_of sha1sum "$source")")"
  if [[ $have_age == yes ]]; then
    age_enc="$(min_of "$age_enc" "$(seconds_of age -r "$age_recipient" -o "$work/age.enc" "$source")")"
    age_dec="$(min_of "$age_dec" "$(seconds_of age -d -i "$work/age.key" -o "$work/age.dec" \
      "$work/age.enc")")"
    rm -f "$work/age.enc" "$work/age.dec"
  fi
done
ours_small="$("$driver" "$small" "$work/ours-small" --key-length 32 --rounds 1)"
aes_speed="$(openssl_speed_mbs aes-256-cfb)"
sha_speed="$(openssl_speed_mbs sha1)"

awk -v mib="$size_mib" -v cores="$(nproc)" -v rounds="$rounds" -v dir="$bench_dir" \
  -v our_enc="$our_enc" -v our_dec="$our_dec" -v load="$(cut -d' ' -f1 /proc/loadavg)" \
  -v enc="$enc_s" -v dec="$dec_s" -v sha="$sha_s" -v aes_speed="$aes_speed" -v sha_speed="$sha_speed" \
  -v rss="$rss" -v rss_small="$(value_of max_rss_kib "$ours_small")" \
  -v age_enc="$age_enc" -v age_dec="$age_dec" \
  -v small_mib="$small_mib" '
function row(label, seconds) { printf "  %-44s %8.3f s  %8.0f MiB/s\n", label, seconds, mib / seconds }
function ratio(label, value, note) { printf "  %-52s %6.2f%s\n", label, value, note }
BEGIN {
  printf "CipherCore whole-file throughput: %d MiB in %s, AES-256 (key length 32), best of %d\n", mib, dir, rounds
  printf "(load average %s on %d cores when it ended; others running slows all rows alike)\n\n", load, cores
  row("ours: encrypt (AES-256-CFB + SHA-1)", our_enc)
  row("ours: decrypt", our_dec)
  row("openssl enc -aes-256-cfb", enc)
  row("openssl enc -d -aes-256-cfb", dec)
  row("sha1sum", sha)
  row("serial limit, encrypt (enc + sha1sum)", enc + sha)
  row("serial limit, decrypt (enc -d + sha1sum)", dec + sha)
  printf "  %-44s %8.0f MB/s\n", "openssl speed -evp aes-256-cfb, 16384 B", aes_speed
  printf "  %-44s %8.0f MB/s\n", "openssl speed -evp sha1, 16384 B", sha_speed
  compute = 1 / (1 / aes_speed + 1 / sha_speed)
  printf "  %-44s %8.0f MB/s\n\n", "one AES pass + one SHA-1 pass, compute only", compute
  if (age_enc != "") {
    row("age -r RECIPIENT (encrypt)", age_enc)
    row("age -d -i KEY (decrypt)", age_dec)
  } else {
    printf "  %-44s skipped: not installed\n", "age"
  }
  printf "\n"
  enc_ratio = (mib * 1.048576 / our_enc) / aes_speed
  dec_ratio = (mib * 1.048576 / our_dec) / sha_speed
  ratio("ours encrypt / openssl speed aes-256-cfb (goal >= 0.85)", enc_ratio, enc_ratio >= 0.85 ? "  ok" : "  BELOW GOAL")
  ratio("ours decrypt / openssl speed sha1 (goal >= 0.80)", dec_ratio, dec_ratio >= 0.8 ? "  ok" : "  BELOW GOAL")
  if (age_enc != "") {
    ratio("age encrypt time / ours (goal > 1)", age_enc / our_enc, age_enc > our_enc ? "  ok" : "  SLOWER THAN AGE")
    ratio("age decrypt time / ours (goal > 1)", age_dec / our_dec, age_dec > our_dec ? "  ok" : "  SLOWER THAN AGE")
  }
  ratio("ours encrypt / serial limit (enc + sha1sum)", (enc + sha) / our_enc, "")
  ratio("ours decrypt / serial limit (enc -d + sha1sum)", (dec + sha) / our_dec, "")
  printf "\n  peak resident set of ours: %.1f MiB at %d MiB, %.1f MiB at %d MiB (goal < 64 MiB)%s\n", rss_small / 1024, small_mib, rss / 1024, mib, (rss < 64 * 1024) ? "  ok" : "  ABOVE GOAL"
}'
