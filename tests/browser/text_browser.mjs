// The pages are usable without scripts and without images: a game page read
// in the text browser w3m shows the board as eight ranks of square texts
// (the images' ALT texts) and the move form; sending the move form's query
// from w3m makes the move.
//
// Usage: node text_browser.mjs SERVER_BINARY SOURCE_DIR ARTIFACTS_DIR
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { Server, check, httpGet, log, parseArgs, runTest } from './lib.mjs';

const args = parseArgs(process.argv);
let server = null;

function w3mPath() {
  try {
    return execFileSync('sh', ['-c', 'command -v w3m'], { encoding: 'utf8' }).trim();
  } catch (e) {
    return '';
  }
}

// The page at url as w3m shows it, wide enough that no rank is wrapped;
// extra: more w3m arguments (a header line to send).
function dump(w3m, url, name, extra = []) {
  const env = { ...process.env, no_proxy: '*', NO_PROXY: '*', HOME: server.dir };
  for (const k of ['http_proxy', 'HTTP_PROXY', 'https_proxy', 'HTTPS_PROXY']) delete env[k];
  const text = execFileSync(w3m, ['-dump', '-cols', '200', '-o', 'display_image=0', ...extra, url],
    { encoding: 'utf8', timeout: 20000, env });
  fs.writeFileSync(path.join(args.artifactsDir, `${name}.txt`), text);
  return text;
}

// The ranks as w3m shows them: "8_r__n_..." (a rank digit, then eight
// three-character square texts), in page order.
function ranks(text) {
  return text.split('\n')
    .map((l) => l.trim())
    .filter((l) => /^[1-8](?:[_*][_prnbqkPRNBQK][_*]){8}$/.test(l));
}

const rankLine = (r, pieces) => String(r) + [...pieces].map((c) => `_${c}_`).join('');

await runTest('browser_text', async () => {
  const w3m = w3mPath();
  check(w3m, 'w3m is not installed (Debian package w3m; `make test` installs it)');
  server = await Server.start(args.binary, args.sourceDir, args.artifactsDir, 'text');

  // Start a game against the computer the way the welcome form does.
  const r = await httpGet(server.base + 'new_game?name=Tex&opponent=Computer&side=white');
  check(r.status === 200, `new_game answered ${r.status}: ${r.body.slice(0, 200)}`);
  const num = new RegExp(`${server.base.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&')}(\\d+)/`).exec(r.body)?.[1];
  check(num, `cannot find the game number in the new game's page:\n${r.body.slice(0, 600)}`);

  const text = dump(w3m, `${server.base}${num}/display?player=0`, 'text-game-page');
  log(text);
  const rs = ranks(text);
  check(rs.length === 8, `expected eight ranks of square texts, found ${rs.length}:\n${rs.join('\n')}`);
  const want = [
    rankLine(8, 'rnbqkbnr'), rankLine(7, 'pppppppp'),
    rankLine(6, '________'), rankLine(5, '________'), rankLine(4, '________'), rankLine(3, '________'),
    rankLine(2, 'PPPPPPPP'), rankLine(1, 'RNBQKBNR'),
  ];
  check(rs.join('\n') === want.join('\n'), `the ranks do not read as the starting position:\n${rs.join('\n')}`);
  check(/It is now white's turn\./.test(text), 'the heading "It is now white\'s turn." is missing');
  check(/Move From: \[/.test(text) && /Move To: \[/.test(text) && /\[Move\]/.test(text),
    'the move form (Move From, Move To, [Move]) is missing');
  check(/\[Save Game\]/.test(text), 'the save form is missing');

  // What the move form sends, fetched by w3m with the seat's key that
  // starting the game gave: the move is made.
  const cookies = (r.headers['set-cookie'] || []).map((c) => c.split(';')[0]);
  check(cookies.length === 1, `new_game gave ${cookies.length} seat keys, not one`);
  const moved = dump(w3m, `${server.base}${num}/0/board/move?player=0&from=e2&to=e4`, 'text-after-move',
    ['-header', `Cookie: ${cookies.join('; ')}`]);
  const after = ranks(moved);
  check(after.length === 8, `after the move: expected eight ranks, found ${after.length}`);
  check(after[4] === rankLine(4, '____P___'), `after e2-e4, rank 4 should hold the pawn on e4:\n${after.join('\n')}`);
  check(/Last move:/.test(moved), '"Last move:" is missing after the move');
  server.checkAlive();
}, async () => {
  if (server) await server.stop();
});
