// Line ends on the wire, read by a strict HTTP client (Node's own fetch,
// which refuses a header line ended by a bare LF):
//  - the live pages, the JSON interface (a game started, its state, a move,
//    a refusal), the assets, /healthz, /metrics and the serving loop's own
//    answers (405) end every status and header line with CR LF, and fetch
//    reads them all;
//  - the classic pages and the referee's answers keep their bytes: bare
//    LFs after the status and header lines, and the CR LF before the body.
//
// Usage: node wire.mjs SERVER_BINARY SOURCE_DIR ARTIFACTS_DIR
import net from 'node:net';
import { Server, check, log, parseArgs, runTest } from './lib.mjs';

const args = parseArgs(process.argv);
let server = null;

// The raw bytes of one answer to a request written by hand.
function raw(port, text) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    const s = net.connect(port, '127.0.0.1', () => s.write(text));
    s.setTimeout(10000, () => s.destroy(new Error(`no answer to ${text.split('\r\n')[0]}`)));
    s.on('data', (c) => chunks.push(c));
    s.on('end', () => resolve(Buffer.concat(chunks).toString('latin1')));
    s.on('error', reject);
  });
}

// The head of an answer (status and header lines), up to the empty line.
function headOf(bytes) {
  const end = bytes.indexOf('\n\r\n');
  check(end > 0, `no head in ${JSON.stringify(bytes.slice(0, 200))}`);
  return bytes.slice(0, end + 1);
}

function standardHead(bytes, what) {
  const head = headOf(bytes);
  const bare = head.split('\r\n').join('').indexOf('\n');
  check(head.endsWith('\r\n') && bare < 0, `${what}: a line of its head ends without CR: ${JSON.stringify(head)}`);
}

function classicHead(bytes, what) {
  const head = headOf(bytes);
  check(!head.includes('\r'), `${what}: the classic head changed: ${JSON.stringify(head)}`);
  check(bytes.slice(head.length, head.length + 2) === '\r\n', `${what}: no CR LF before the body`);
}

await runTest('wire', async () => {
  server = await Server.start(args.binary, args.sourceDir, args.artifactsDir, 'wire');
  const base = server.base;
  const port = server.port;

  // A game against a person from the lobby's form, read and played with
  // fetch alone, as a bot would.
  const made = await fetch(`${base}play/new`, {
    method: 'POST',
    redirect: 'manual',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    body: 'name=Bot&opponent=person&side=white&minutes=3&increment=2',
  });
  check(made.status === 303, `the lobby answered ${made.status}`);
  const number = /\/play\/([0-9]+)$/.exec(made.headers.get('location'))[1];
  const cookie = made.headers.getSetCookie().map((c) => c.split(';')[0]).join('; ');
  const api = `${base}${number}/api/`;
  const post = (what, body) => fetch(api + what, {
    method: 'POST', headers: { 'Content-Type': 'application/json', Cookie: cookie }, body: JSON.stringify(body),
  });
  const state = await (await fetch(`${api}state`, { headers: { Cookie: cookie } })).json();
  check(state.seat === 'white' && state.live && state.control === '3+2', `the state read: ${JSON.stringify(state).slice(0, 300)}`);
  const early = await post('move', { move: 'e2-e4' });
  check(early.status === 409 && /not joined/.test((await early.json()).error), 'a move before the second seat is taken is refused');
  const joined = await fetch(`${api}join`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{"name":"Other"}' });
  check(joined.status === 200, `join answered ${joined.status}`);
  const moved = await post('move', { move: 'e2-e4' });
  check(moved.status === 200 && (await moved.json()).ply === 1, `the move answered ${moved.status}`);
  for (const page of ['play', `play/${number}`, 'healthz', 'metrics', 'assets/play.js']) {
    const r = await fetch(base + page);
    await r.arrayBuffer();
    check(r.status === 200, `fetch ${page}: ${r.status}`);
  }
  log('fetch read the lobby, the game screen, the state, a move, a refusal, the assets, /healthz and /metrics');

  // Every answer the classic face does not define, byte by byte.
  const standard = {
    'the lobby': `GET /play HTTP/1.0\r\n\r\n`,
    'the game screen': `GET /play/${number} HTTP/1.0\r\n\r\n`,
    'a state': `GET /${number}/api/state HTTP/1.0\r\n\r\n`,
    'a refused action': `POST /${number}/api/move HTTP/1.0\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}`,
    'a started game (with its cookies)': `POST /play/new HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 43\r\n\r\nname=A&opponent=person&side=black&minutes=1`,
    'an asset': `GET /assets/play.css HTTP/1.0\r\n\r\n`,
    'the health': `GET /healthz HTTP/1.0\r\n\r\n`,
    'the metrics': `GET /metrics HTTP/1.0\r\n\r\n`,
    'a method not served': `PUT /play HTTP/1.0\r\n\r\n`,
  };
  for (const [what, request] of Object.entries(standard)) standardHead(await raw(port, request), what);
  const started = await raw(port, standard['a started game (with its cookies)']);
  check(/Set-Cookie: [^\r\n]*\r\n/.test(started), 'the seat cookies end with CR LF');

  const classic = {
    'the welcome page': 'GET /welcome HTTP/1.0\r\n\r\n',
    'the root': 'GET / HTTP/1.0\r\n\r\n',
    'a classic game page': `GET /${number}/show HTTP/1.0\r\n\r\n`,
    'the moves as text': `GET /${number}/game.pgn HTTP/1.0\r\n\r\n`,
    'the incomplete games': 'GET /incomplete_games HTTP/1.0\r\n\r\n',
    'a referee game': 'GET /ref_new_game?name=R&side=W&wtime=60&btime=60 HTTP/1.0\r\n\r\n',
    'an unknown page': 'GET /nosuch HTTP/1.0\r\n\r\n',
  };
  for (const [what, request] of Object.entries(classic)) classicHead(await raw(port, request), what);
  log('the live answers end their lines with CR LF; the classic ones keep their bytes');
}, async () => {
  if (server) await server.stop();
});
