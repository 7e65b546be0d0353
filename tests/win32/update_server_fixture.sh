#!/usr/bin/env bash
# Starts and stops the host's update server for the Windows HTTP tests (a ctest fixture): the
# served root holds the files of tests/unit/HttpClientCases.h, the faults are
# tests/unit/http_client_faults.rules; the port goes to DIR/port, which the tests read. With
# --tls-cert among the server's options it serves https.
#   update_server_fixture.sh start DIR SERVER RULES [SERVER-OPTIONS...]
#   update_server_fixture.sh stop DIR
set -euo pipefail
command=$1 dir=$2
case $command in
start)
  server=$3 rules=$4
  shift 4
  [ -x "$server" ] || {
    echo "update_server_fixture.sh: no update server at $server: build the simulated PC's" \
         "tools/update-server (scripts/windows-test.sh does) or set VALDORO_HOST_UPDATE_SERVER" >&2
    exit 1
  }
  [ -f "$dir/pid" ] && kill "$(cat "$dir/pid")" 2>/dev/null || true
  rm -rf "$dir"
  mkdir -p "$dir/root/dir"
  # The bytes of httpcases::FileContent(), under every name of httpcases::ServedFiles().
  python3 -c '
import sys
sys.stdout.buffer.write(bytes(((i * 7 + i // 251) & 0xff) for i in range(300000)))' > "$dir/root/file.bin"
  for name in delay head-delay stall short-stall cut cut-at-zero error flaky flaky-drop no-date; do
    cp "$dir/root/file.bin" "$dir/root/$name.bin"
  done
  : > "$dir/root/empty.bin"
  touch -d @1614834367 "$dir"/root/*.bin
  # For https: an authority of the same name as the one that issued the server's certificate,
  # with a key of its own (DIR/other-ca.pem), which must not be taken for it.
  args=("$@")
  for ((i = 0; i + 1 < ${#args[@]}; i++)); do
    [ "${args[i]}" = --tls-cert ] || continue
    issuer=$(openssl x509 -in "${args[i + 1]}" -noout -issuer -nameopt compat)
    openssl req -x509 -newkey rsa:2048 -nodes -keyout "$dir/other-ca.key" -subj "${issuer#issuer=}" \
      -days 36500 -addext basicConstraints=critical,CA:TRUE -out "$dir/other-ca.pem" 2>/dev/null
  done
  # Detached from ctest's pipes, so that this test ends while the server runs on.
  setsid "$server" --root "$dir/root" --port 0 --port-file "$dir/port" --faults "$rules" \
    --log "$dir/requests.log" "$@" </dev/null >"$dir/stdout" 2>"$dir/stderr" &
  echo $! > "$dir/pid"
  for _ in $(seq 1 500); do
    [ -s "$dir/port" ] && { echo "update server on 127.0.0.1:$(cat "$dir/port")"; exit 0; }
    kill -0 "$(cat "$dir/pid")" 2>/dev/null || break
    sleep 0.01
  done
  echo "update_server_fixture.sh: the server did not start listening" >&2
  cat "$dir/stderr" >&2
  exit 1
  ;;
stop)
  [ -f "$dir/pid" ] || exit 0
  pid=$(cat "$dir/pid")
  rm -f "$dir/pid"
  kill "$pid" 2>/dev/null || exit 0
  for _ in $(seq 1 500); do kill -0 "$pid" 2>/dev/null || exit 0; sleep 0.01; done
  echo "update_server_fixture.sh: the server $pid did not stop" >&2
  exit 1
  ;;
*)
  echo "update_server_fixture.sh: start or stop" >&2
  exit 2
  ;;
esac
