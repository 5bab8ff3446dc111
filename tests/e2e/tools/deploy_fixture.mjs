// What the deployment tests need around the loopback sshd: a test user whose
// login shell finds stand-ins for nvm, pm2 and serve (the real ones need the
// internet), git rewriting https://github.com/ to local bare repositories, and
// an HTTPS server with a throw-away certificate serving the Node.js release
// index. Every stand-in records its calls in a file the test reads.

import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';

const sh = (line, opts = {}) => execFileSync('sh', ['-c', line], { encoding: 'utf8', ...opts });

/** Writes `text` to `file` as `user` (mode as given). */
function put(user, file, text, mode = 0o644) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text, { mode });
  fs.chmodSync(file, mode);
  execFileSync('chown', [`${user}:${user}`, file]);
}

const NVM = `# nvm stand-in: records its calls, lists one installed release (the machine's node).
nvm() {
  printf 'nvm %s\\n' "$*" >> "$HOME/nvm.calls"
  local v; v="$(node -v)"
  case "$1" in
    ls) printf '%s\\n' "->     $v" "default -> \${v%%.*} (-> $v)" "lts/iron -> $v" "lts/jod -> v22.12.0 (-> N/A)" ;;
    use|install) echo "Now using node $v (npm v$(npm -v))" ;;
  esac
}
`;

/** The token of the repository address that the tests give with a token. */
export const REPO_TOKEN = 'ghp_e2eToken0123456789abcdefABCDEF';

/** Prepares `user`'s home on the test server and two repositories behind https://github.com/acme/. */
export function prepareDeployUser(server, user) {
  const home = server.homes[user];
  const calls = path.join(home, 'pm2.calls');
  put(user, path.join(home, '.bash_profile'), '[ -f ~/.bashrc ] && . ~/.bashrc\n');
  put(user, path.join(home, '.bashrc'), [
    'export PATH="$HOME/bin:$PATH"',
    'export NVM_DIR="$HOME/.nvm"',
    '[ -s "$NVM_DIR/nvm.sh" ] && . "$NVM_DIR/nvm.sh"',
    // npm must not reach for the registry: the apps have no dependencies.
    'export npm_config_offline=true npm_config_update_notifier=false npm_config_fund=false npm_config_audit=false',
    '',
  ].join('\n'));
  put(user, path.join(home, '.nvm', 'nvm.sh'), NVM);
  // pm2 stand-in: one line per call, "<user> <args joined by |>"; also run by sudo.
  put(user, path.join(home, 'bin', 'pm2'),
    `#!/bin/sh\n[ "$1" = -v ] && { echo 5.4.3; exit 0; }\nprintf '%s %s\\n' "$(id -un)" "$(printf '%s|' "$@")" >> '${calls}'\n`, 0o755);
  put(user, path.join(home, 'bin', 'serve'), '#!/bin/sh\necho serve stand-in\n', 0o755);

  const repos = path.join(server.root, 'repos');
  // The token address stands for a private repository cloned with a token in its address.
  put(user, path.join(home, '.gitconfig'),
    `[url "file://${repos}/"]\n\tinsteadOf = https://github.com/\n\tinsteadOf = https://deploy:${REPO_TOKEN}@github.com/\n`);
  const seed = (name, files) => {
    const work = fs.mkdtempSync(path.join(server.root, 'seed-'));
    for (const [file, text] of Object.entries(files)) fs.writeFileSync(path.join(work, file), text);
    const bare = path.join(repos, 'acme', `${name}.git`);
    fs.mkdirSync(path.dirname(bare), { recursive: true });
    sh(`git init -q --bare '${bare}' && cd '${work}' && git init -q && git add . && ` +
       `git -c user.email=t@t -c user.name=t commit -qm init && git push -q '${bare}' HEAD:refs/heads/main && ` +
       `git --git-dir='${bare}' symbolic-ref HEAD refs/heads/main`);
    fs.rmSync(work, { recursive: true, force: true });
  };
  seed('site', { 'index.html': '<h1>site</h1>\n' });
  seed('api', {
    'package.json': JSON.stringify({ name: 'api', version: '1.0.0', scripts: { start: 'node server.js' } }, null, 2),
    'server.js': 'require("http").createServer((q, s) => s.end("ok")).listen(process.env.PORT || 3000);\n',
  });
  sh(`chmod 755 '${server.root}' && chown -R ${user}:${user} '${repos}'`);
  return {
    home,
    read: (file) => (fs.existsSync(path.join(home, file)) ? fs.readFileSync(path.join(home, file), 'utf8') : ''),
    stat: (file) => fs.statSync(path.join(home, file)),
  };
}

/** The release index over HTTPS on 127.0.0.1 with a self-signed certificate; answers { url, ca, requests, stop }. */
export async function startReleaseIndex(dir, releases) {
  const key = path.join(dir, 'index-key.pem');
  const ca = path.join(dir, 'index-cert.pem');
  const r = spawnSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes',
    '-keyout', key, '-out', ca, '-days', '1', '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1'], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`openssl: ${r.stderr}`);
  const requests = [];
  const server = https.createServer({ key: fs.readFileSync(key), cert: fs.readFileSync(ca) }, (req, res) => {
    requests.push(req.url);
    if (req.url !== '/dist/index.json') {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'content-type': 'application/json' }).end(JSON.stringify(releases));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const url = `https://127.0.0.1:${server.address().port}/dist/index.json`;
  return { url, ca, requests, stop: () => server.close() };
}
