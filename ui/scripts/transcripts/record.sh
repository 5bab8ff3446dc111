#!/usr/bin/env bash
# Records chunk transcripts of a real bash over the real session manager and a
# loopback sshd, for the marker-protocol tests (src/shell/transcripts.json).
# Needs root, the C++ core built in build-ui (cmake --build build-ui --target
# tessaron_core_sessions) and python3. Run from anywhere:
#   bash ui/scripts/transcripts/record.sh
set -euo pipefail
repo="$(cd "$(dirname "$0")/../../.." && pwd)"
out="$repo/ui/src/shell/transcripts.json"
work="$(mktemp -d)"
chmod 755 "$work"  # the test user must reach the fixture files
fixture="$repo/tests/fixtures/sshd/sshd-fixture.sh"
sudoers=/etc/sudoers.d/tessaron-transcripts

g++ -std=c++20 -O1 -I"$repo" -I"$repo/build-ui/generated" -I"$repo/.deps/libssh2/include" \
  "$repo/ui/scripts/transcripts/record.cpp" \
  "$repo/build-ui/core/sessions/libtessaron_core_sessions.a" "$repo/build-ui/core/ssh/libtessaron_core_ssh.a" \
  "$repo/build-ui/core/libtessaron_core_common.a" "$repo/.deps/libssh2/lib/libssh2.a" \
  -lcrypto -lz -lpthread -o "$work/record"

cleanup() {
  rm -f "$sudoers"
  bash "$fixture" stop "$work/sshd" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

eval "$(bash "$fixture" start "$work/sshd" | grep -E '^(PORT|USER|KEY_ED25519|REMOTE_HOME)=')"

# A Debian-like interactive setup: coloured prompt and coloured ls.
cat >"$REMOTE_HOME/.bashrc" <<'RC'
PS1='\[\033[01;32m\]\u@\h\[\033[00m\]:\[\033[01;34m\]\w\[\033[00m\]\$ '
alias ls='ls --color=auto'
RC
echo '. ~/.bashrc' >"$REMOTE_HOME/.profile"
mkdir -p "$REMOTE_HOME/app" && touch "$REMOTE_HOME/app/readme.txt" "$REMOTE_HOME/notes.md"
chown -R "$USER:" "$REMOTE_HOME"

python3 "$repo/ui/scripts/transcripts/steps.py" nopasswd >"$work/steps1.json"
python3 "$repo/ui/scripts/transcripts/steps.py" passwd >"$work/steps2.json"

record() { "$work/record" 127.0.0.1 "$PORT" "$USER" "$KEY_ED25519" "$work/known_hosts" "$2" <"$1" >/dev/null; }

echo "$USER ALL=(ALL) NOPASSWD: ALL" >"$sudoers"; chmod 0440 "$sudoers"
record "$work/steps1.json" "$work/a.json"
echo "$USER ALL=(ALL) ALL" >"$sudoers"
record "$work/steps2.json" "$work/b.json"

# The fixture's user and host names vary per run; make them stable.
python3 - "$work/a.json" "$work/b.json" "$USER" "$(hostname)" >"$out" <<'PY'
import json, sys
a, b, user, host = sys.argv[1:5]
data = json.load(open(a)) + json.load(open(b))
text = json.dumps(data, indent=1, ensure_ascii=False)
text = text.replace(user, "tester").replace(host, "box")
print(text)
PY
echo "wrote $out"
