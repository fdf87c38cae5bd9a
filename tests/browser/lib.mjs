// Shared helpers of the browser tests: run the server binary on a free port in
// a scratch data folder, start headless Chromium, click and time page loads,
// and read the board off a game page.
//
// Every script is called as: node SCRIPT.mjs SERVER_BINARY SOURCE_DIR ARTIFACTS_DIR
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import { createRequire } from 'node:module';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

// ---------------------------------------------------------------- checks

export class TestFailure extends Error {}

export function check(cond, message) {
  if (!cond) throw new TestFailure(message);
}

export function log(...args) {
  console.log(...args);
}

// Parses the command line; exits with a usage message when it is wrong.
export function parseArgs(argv) {
  const [binary, sourceDir, artifactsDir] = argv.slice(2);
  if (!binary || !sourceDir || !artifactsDir) {
    console.error('usage: node SCRIPT.mjs SERVER_BINARY SOURCE_DIR ARTIFACTS_DIR');
    process.exit(2);
  }
  check(fs.existsSync(binary), `server binary ${binary} does not exist (build it first)`);
  const initial = path.join(sourceDir, 'boards', 'initial.brd');
  check(fs.existsSync(initial), `${initial} does not exist`);
  fs.mkdirSync(artifactsDir, { recursive: true });
  return { binary: path.resolve(binary), sourceDir: path.resolve(sourceDir), artifactsDir: path.resolve(artifactsDir) };
}

// Runs body(); prints the outcome and sets the exit status. cleanup() runs
// on every path (server and browser must not outlive the test).
export async function runTest(name, body, cleanup) {
  let failed = false;
  // A hard bound on the whole script, whatever hangs.
  const guard = setTimeout(() => {
    console.error(`FAIL ${name}: the test did not finish within its time limit`);
    Promise.resolve(cleanup()).finally(() => process.exit(1));
  }, Number(process.env.BROWSER_TEST_LIMIT_MS || 150000));
  try {
    await body();
  } catch (e) {
    failed = true;
    if (e instanceof TestFailure) console.error(`FAIL ${name}: ${e.message}`);
    else console.error(`FAIL ${name}: unexpected error:`, e);
  }
  try {
    await cleanup();
  } catch (e) {
    console.error('cleanup failed:', e);
  }
  clearTimeout(guard);
  if (!failed) console.log(`PASS ${name}`);
  process.exit(failed ? 1 : 0);
}

// ---------------------------------------------------------------- server

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.on('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

// One HTTP GET with a bounded wait; resolves { status, headers, body }.
export function httpGet(url, timeoutMs = 10000) {
  return new Promise((resolve, reject) => {
    // The classic pages end their status and header lines with a bare LF,
    // which only the lenient parser accepts.
    const req = http.get(url, { agent: false, insecureHTTPParser: true }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks).toString('latin1') }));
      res.on('error', reject);
    });
    req.setTimeout(timeoutMs, () => req.destroy(new Error(`GET ${url} timed out after ${timeoutMs} ms`)));
    req.on('error', reject);
  });
}

// Only ever a bound on a wait for an event (Promise.race) or the pause
// between two polls of a condition; never a wait in the hope that something
// has happened meanwhile.
const delay = (ms) => new Promise((r) => setTimeout(r, ms));

// The server binary running in a fresh scratch folder holding initial.brd.
export class Server {
  static async start(binary, sourceDir, artifactsDir, tag) {
    const s = new Server();
    s.dir = fs.mkdtempSync(path.join(os.tmpdir(), `antichess-${tag}-`));
    fs.copyFileSync(path.join(sourceDir, 'boards', 'initial.brd'), path.join(s.dir, 'initial.brd'));
    s.port = await freePort();
    s.base = `http://127.0.0.1:${s.port}/`;
    s.binary = binary;
    s.logFile = path.join(artifactsDir, `${tag}-server.log`);
    await s.launch('w');
    log(`server: ${binary} on ${s.base} in ${s.dir}`);
    return s;
  }

  // Runs the binary on the server's port and folder, its output going to
  // the log file (opened with flags), and waits (bounded) until the
  // welcome page answers.
  async launch(flags) {
    const logFd = fs.openSync(this.logFile, flags);
    const proc = spawn(this.binary, [String(this.port), this.base], { cwd: this.dir, stdio: ['ignore', logFd, logFd] });
    this.proc = proc;
    fs.closeSync(logFd);
    this.exited = new Promise((resolve) => proc.on('exit', (code, sig) => resolve({ code, sig })));
    this.exitInfo = null;
    this.exited.then((info) => { if (this.proc === proc) this.exitInfo = info; });
    const deadline = Date.now() + 10000;
    for (;;) {
      if (this.exitInfo) throw new TestFailure(`server exited at start-up (${JSON.stringify(this.exitInfo)}); see ${this.logFile}`);
      try {
        const r = await httpGet(this.base + 'welcome', 2000);
        if (r.status === 200) break;
      } catch (e) { /* not listening yet */ }
      if (Date.now() > deadline) throw new TestFailure(`server did not answer on ${this.base} within 10 s; see ${this.logFile}`);
      await delay(50);
    }
  }

  // Kills the server (SIGKILL, as a crash would) and starts it again on the
  // same port in the same folder, with the same games; change(dir), when
  // given, runs in between (on the journals, say).
  async restart(change) {
    this.checkAlive();
    this.proc.kill('SIGKILL');
    await this.exited;
    if (change) change(this.dir);
    await this.launch('a');
    log(`server restarted on ${this.base}`);
  }

  // The server must still be running (no fatal check reached).
  checkAlive() {
    check(!this.exitInfo, `the server stopped during the test (${JSON.stringify(this.exitInfo)}); see ${this.logFile}`);
  }

  async stop() {
    if (!this.proc || this.exitInfo) return;
    this.proc.kill('SIGTERM');
    const t = await Promise.race([this.exited, delay(3000).then(() => null)]);
    if (!t) {
      this.proc.kill('SIGKILL');
      await Promise.race([this.exited, delay(3000)]);
    }
    fs.rmSync(this.dir, { recursive: true, force: true });
  }
}

// ---------------------------------------------------------------- browser

// Headless Debian Chromium driven by playwright-core; fails with a clear
// message when either is missing. Playwright gives every launch a fresh
// profile folder of its own (a new --user-data-dir) and removes it on close.
export async function launchChromium() {
  let chromium;
  try {
    ({ chromium } = await import('playwright-core'));
  } catch (e) {
    throw new TestFailure('the npm package playwright-core is not installed (run `make test`, or scripts/install_deps.sh --test, or `npm ci` in the source folder): ' + e.message);
  }
  let executablePath = process.env.CHROMIUM || '';
  if (!executablePath) {
    try {
      executablePath = execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'], { encoding: 'utf8' }).trim();
    } catch (e) { executablePath = ''; }
  }
  if (!executablePath || !fs.existsSync(executablePath)) {
    throw new TestFailure('chromium is not installed (Debian package chromium; `make test` installs it)');
  }
  return chromium.launch({
    executablePath,
    headless: true,
    timeout: 30000,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--disable-sync',
      '--disable-background-networking', '--disable-component-update', '--no-first-run'],
  });
}

// Click-to-loaded times, grouped.
export class Timings {
  constructor() { this.items = []; }
  add(group, label, t) { this.items.push({ group, label, ms: t.ms, navMs: t.navMs, detail: t.detail }); }
  static stats(list) {
    if (list.length === 0) return null;
    const s = [...list].sort((a, b) => a - b);
    const mid = s.length >> 1;
    const median = s.length % 2 ? s[mid] : (s[mid - 1] + s[mid]) / 2;
    return { n: s.length, median, max: s[s.length - 1] };
  }
  report() {
    const groups = [...new Set(this.items.map((i) => i.group))];
    for (const g of groups) {
      const its = this.items.filter((i) => i.group === g);
      const w = Timings.stats(its.map((i) => i.ms));
      const n = Timings.stats(its.map((i) => i.navMs).filter((x) => x != null));
      let line = `timing ${g}: ${w.n} clicks, click-to-loaded median ${w.median.toFixed(1)} ms, max ${w.max.toFixed(1)} ms`;
      if (n) line += ` (browser's own navigation timing: median ${n.median.toFixed(1)} ms, max ${n.max.toFixed(1)} ms)`;
      log(line);
    }
  }
}

// Clicks the element and waits (bounded) until the page it leads to has fully
// loaded, images included. Answers the elapsed wall time in milliseconds
// (click to load event, as the test sees it), the browser's own measure
// (navigation start to the end of the load event, without the test
// driver's overhead) and where that time went.
export async function clickAndLoad(page, locator, timeoutMs = 30000) {
  const t0 = performance.now();
  await Promise.all([
    page.waitForNavigation({ waitUntil: 'load', timeout: timeoutMs }),
    locator.click({ timeout: timeoutMs }),
  ]);
  const ms = performance.now() - t0;
  let detail = null;
  try {
    detail = await page.evaluate(() => {
      const n = performance.getEntriesByType('navigation')[0];
      if (!n) return null;
      const res = performance.getEntriesByType('resource');
      let slowest = null;
      for (const r of res) {
        if (!slowest || r.duration > slowest.duration) slowest = r;
      }
      return {
        navMs: n.loadEventEnd - n.startTime,
        // Waiting for the page itself: until the request went out, until
        // the first byte came back, and until the last byte.
        docQueue: n.requestStart - n.startTime,
        docWait: n.responseStart - n.requestStart,
        docEnd: n.responseEnd - n.startTime,
        // The longest wait of an image fetched for this page, from the
        // moment the browser asked for it to its first byte.
        imgWait: Math.max(0, ...res.filter((r) => r.transferSize > 0).map((r) => r.responseStart - r.startTime)),
        resources: res.length,
        fetched: res.filter((r) => r.transferSize > 0).length,
        slowest: slowest ? `${slowest.name.replace(/^.*\//, '')} ${slowest.duration.toFixed(0)} ms` : '',
      };
    });
  } catch (e) { detail = null; }
  return { ms, navMs: detail ? detail.navMs : null, detail };
}

// ---------------------------------------------------------------- pages

// What a game page shows: its move number, the heading, the 64 board squares
// (ALT texts rank 8 first, a to h) with their links, and the messages.
export async function readGamePage(page) {
  return page.evaluate(() => {
    const title = document.title || '';
    const m = /Move Number\s*(-?\d+)/.exec(title);
    const imgs = [...document.querySelectorAll('img')].filter((i) => /^[_*].[_*]$/.test(i.getAttribute('alt') || ''));
    const squares = imgs.map((img, i) => {
      const a = img.closest('a');
      return {
        square: String.fromCharCode(97 + (i % 8)) + String(8 - Math.floor(i / 8)),
        alt: img.getAttribute('alt'),
        src: img.getAttribute('src'),
        href: a ? a.getAttribute('href') : null,
      };
    });
    const h2 = [...document.querySelectorAll('h2')].map((h) => h.textContent.trim());
    const messages = [...document.querySelectorAll('li')].map((li) => li.textContent.trim());
    return {
      title,
      moveNumber: m ? Number(m[1]) : null,
      headings: h2,
      squares,
      messages,
      text: document.body ? document.body.innerText : '',
      hasMoveForm: !!document.querySelector('form[action$="board/move"]'),
    };
  });
}

export function turnOf(info) {
  const h = info.headings.join(' | ');
  if (/white's turn/.test(h)) return 0;
  if (/black's turn/.test(h)) return 1;
  return null;
}

export function winnerOf(info) {
  const h = info.headings.join(' | ');
  if (/White has won/.test(h)) return 0;
  if (/Black has won/.test(h)) return 1;
  return null;
}

// Every image of the page has loaded (natural width above 0).
export async function checkImagesLoaded(page, what) {
  // The load event has fired, but give decoding a bounded moment.
  await page.waitForFunction(() => [...document.images].every((i) => i.complete), null, { timeout: 10000 });
  const imgs = await page.evaluate(() => [...document.images].map((i) => ({ src: i.src, w: i.naturalWidth, h: i.naturalHeight })));
  check(imgs.length >= 64, `${what}: expected at least 64 images on the game page, found ${imgs.length}`);
  const broken = imgs.filter((i) => !(i.w > 0));
  check(broken.length === 0, `${what}: ${broken.length} images did not load: ${[...new Set(broken.map((b) => b.src))].join(', ')}`);
  return imgs;
}

// ---------------------------------------------------------------- moves

// Candidate moves for `side` (0 white, 1 black) on a board given as 64 ALT
// letters (rank 8 first): the moves antichess allows by piece movement, only
// captures when a capture exists (no castling, no capture in passing). The
// server is the judge; a refused candidate is simply followed by the next.
export function candidateMoves(squares, side) {
  const at = (x, y) => squares[(7 - y) * 8 + x].alt[1];
  const own = (c) => c !== '_' && (side === 0 ? c === c.toUpperCase() : c === c.toLowerCase());
  const foe = (c) => c !== '_' && !own(c);
  const name = (x, y) => String.fromCharCode(97 + x) + String(y + 1);
  const inside = (x, y) => x >= 0 && x < 8 && y >= 0 && y < 8;
  const quiet = [], captures = [];
  const add = (x0, y0, x1, y1) => {
    const target = at(x1, y1);
    if (own(target)) return;
    (foe(target) ? captures : quiet).push([name(x0, y0), name(x1, y1)]);
  };
  const slide = (x, y, dirs, far) => {
    for (const [dx, dy] of dirs) {
      for (let k = 1; k <= (far ? 7 : 1); k++) {
        const nx = x + dx * k, ny = y + dy * k;
        if (!inside(nx, ny)) break;
        add(x, y, nx, ny);
        if (at(nx, ny) !== '_') break;
      }
    }
  };
  const straight = [[1, 0], [-1, 0], [0, 1], [0, -1]];
  const diagonal = [[1, 1], [1, -1], [-1, 1], [-1, -1]];
  for (let y = 0; y < 8; y++) {
    for (let x = 0; x < 8; x++) {
      const c = at(x, y);
      if (!own(c)) continue;
      switch (c.toLowerCase()) {
        case 'p': {
          const dy = side === 0 ? 1 : -1;
          if (inside(x, y + dy) && at(x, y + dy) === '_') {
            quiet.push([name(x, y), name(x, y + dy)]);
            const start = side === 0 ? 1 : 6;
            if (y === start && at(x, y + 2 * dy) === '_') quiet.push([name(x, y), name(x, y + 2 * dy)]);
          }
          for (const dx of [-1, 1]) {
            if (inside(x + dx, y + dy) && foe(at(x + dx, y + dy))) captures.push([name(x, y), name(x + dx, y + dy)]);
          }
          break;
        }
        case 'n':
          for (const [dx, dy] of [[1, 2], [2, 1], [2, -1], [1, -2], [-1, -2], [-2, -1], [-2, 1], [-1, 2]]) {
            if (inside(x + dx, y + dy)) add(x, y, x + dx, y + dy);
          }
          break;
        case 'b': slide(x, y, diagonal, true); break;
        case 'r': slide(x, y, straight, true); break;
        case 'q': slide(x, y, [...straight, ...diagonal], true); break;
        case 'k': slide(x, y, [...straight, ...diagonal], false); break;
        default: break;
      }
    }
  }
  return captures.length ? captures : quiet;
}

// A small deterministic shuffle so the games differ from a fixed opening
// without making runs differ from each other.
export function shuffled(list, seed) {
  const a = [...list];
  let s = seed >>> 0 || 1;
  for (let i = a.length - 1; i > 0; i--) {
    s = (Math.imul(s, 1103515245) + 12345) >>> 0;
    const j = s % (i + 1);
    [a[i], a[j]] = [a[j], a[i]];
  }
  return a;
}

// Board as text, one rank a line (for messages).
export function boardText(squares) {
  let out = '';
  for (let r = 0; r < 8; r++) out += squares.slice(r * 8, r * 8 + 8).map((s) => s.alt[1]).join('') + '\n';
  return out;
}

// The game screen's square s.
export const square = (page, s) => page.locator(`#board .sq[data-square="${s}"]`);

// Drags the piece on square `from` to square `to` of the game screen's
// board with the mouse, as a person would.
export async function dragPiece(page, from, to) {
  const a = await square(page, from).boundingBox();
  const b = await square(page, to).boundingBox();
  await page.mouse.move(a.x + a.width / 2, a.y + a.height / 2);
  await page.mouse.down();
  await page.mouse.move(b.x + b.width / 2, b.y + b.height / 2, { steps: 8 });
  await page.mouse.up();
}

// ---------------------------------------------------------------- accessibility

let axeSource = null;

// axe-core's findings on the page as it is (the script put into the page
// once): those above minor, and how many were found in all.
export async function axeFindings(page) {
  if (!axeSource)
    axeSource = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
  if (!(await page.evaluate(() => !!window.axe))) await page.addScriptTag({ content: axeSource });
  const found = await page.evaluate(async () => {
    const r = await window.axe.run(document, { resultTypes: ['violations'] });
    return r.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.length, help: v.help }));
  });
  return { bad: found.filter((v) => v.impact && v.impact !== 'minor'), count: found.length };
}
