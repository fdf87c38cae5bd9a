// The live pages in a real headless Chromium:
//  1. desktop (1280x800): the lobby's accessibility check, a board file
//     from this computer played against the computer, one move dragged and one clicked, the
//     clock ticking, the move list growing, the last move marked, the
//     computer's reply and the result with its reason; the game screen's
//     accessibility check; a reload that repeats nothing;
//  2. phone (390x844, touch, dark colour scheme): the same game tapped,
//     with the board filling the width, squares of at least 44 px and no
//     sideways scrolling, and the accessibility check in the dark scheme;
//  3. the same game with the keyboard alone;
//  4. two people in two browser contexts and a watcher in a third: each
//     sees the other's moves appear without reloading, a refused move is
//     explained, and a resignation (confirmed) ends the game for all three;
//  5. a watcher whose state requests are answered at once without news,
//     then with news, then with errors: it pauses before asking again,
//     twice as long each time, and starts short again after news.
// Screenshots of both sizes are kept in ARTIFACTS_DIR/live/.
//
// Usage: node live.mjs SERVER_BINARY SOURCE_DIR ARTIFACTS_DIR
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { Server, check, dragPiece, launchChromium, log, parseArgs, runTest, square } from './lib.mjs';

const args = parseArgs(process.argv);
const shotsDir = path.join(args.artifactsDir, 'live');
let server = null;
let browser = null;

// Black's lone pawn on a5 meets white's a-pawn: after h2-h3 a5-a4 a2-a3
// black has no move left and wins.
const ENDGAME = 'W\n60000 60000\n--------\n--------\n--------\np-------\n--------\n--------\nP------P\n--------\n';

async function shot(page, name) {
  const file = path.join(shotsDir, `${name}.png`);
  await page.screenshot({ path: file, fullPage: true, timeout: 15000 });
  log(`screenshot ${file}`);
}

// axe-core in the page: no serious or critical violation.
async function accessible(page, what) {
  const require = createRequire(import.meta.url);
  const source = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
  await page.addScriptTag({ content: source });
  const found = await page.evaluate(async () => {
    const r = await window.axe.run(document, { resultTypes: ['violations'] });
    return r.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.length, help: v.help }));
  });
  const bad = found.filter((v) => v.impact === 'serious' || v.impact === 'critical');
  check(bad.length === 0, `${what}: accessibility violations: ${JSON.stringify(bad)}`);
  log(`${what}: accessibility check passed (${found.length} minor findings)`);
}

const sq = square;

async function state(page) {
  return page.evaluate(async () => {
    const api = document.getElementById('game').dataset.api;
    return (await fetch(api + 'state', { cache: 'no-store' })).json();
  });
}

// Starts a game against the computer as white from a board file the lobby
// reads from this computer, with the file's clocks.
async function startEndgame(page) {
  await page.goto(server.base + 'play', { waitUntil: 'load' });
  const form = page.locator('#new-game');
  await form.locator('input[name="name"]').fill('Ann');
  await page.locator('#position summary').click();
  await page.locator('#board-file').setInputFiles({ name: 'end.brd', mimeType: 'text/plain', buffer: Buffer.from(ENDGAME) });
  await page.waitForFunction(() => document.getElementById('board-text').value.length > 0);
  await Promise.all([
    page.waitForURL(/\/play\/[0-9]+$/),
    form.locator('button[value="file"]').click(),
  ]);
  await page.waitForSelector('#board .sq[aria-label="h2, white pawn"]');
  await page.waitForFunction(() => document.getElementById('status').textContent === 'Your move.');
}

async function waitForStatus(page, text) {
  await page.waitForFunction((t) => document.getElementById('status').textContent.includes(t), text);
}

// The reply a5-a4 has come and it is white's move again.
async function computerReplied(page) {
  await page.waitForSelector('#board .sq.last[data-square="a4"]');
  await waitForStatus(page, 'Your move.');
}

async function resultShown(page, what) {
  await page.waitForSelector('#result:not([hidden])');
  const text = await page.locator('#result-text').textContent();
  check(text === 'Black wins: no moves left', `${what}: result reads "${text}"`);
  check(await page.locator('#rematch').isVisible(), `${what}: no rematch button`);
  check(await page.locator('#result a[href$="/play"]').isVisible(), `${what}: no new-game link`);
}

async function desktop() {
  const ctx = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await ctx.newPage();
  await page.goto(server.base + 'play', { waitUntil: 'load' });
  await accessible(page, 'lobby');
  await shot(page, 'desktop-lobby');
  await startEndgame(page);
  await accessible(page, 'game screen');

  // A lobby game's first move is free: no clock runs yet.
  check((await page.locator('#board-area .clock.running').count()) === 0, 'a clock runs before the first move');

  // Board and panel side by side.
  const b = await page.locator('#board').boundingBox();
  const p = await page.locator('.panel').boundingBox();
  check(p.x >= b.x + b.width, `panel (x ${p.x}) is not beside the board (right edge ${b.x + b.width})`);

  // The status line is watched for the computer's thinking sign.
  await page.evaluate(() => {
    window.sawThinking = false;
    const st = document.getElementById('status');
    new MutationObserver(() => { if (st.textContent.includes('Computer is thinking')) window.sawThinking = true; })
      .observe(st, { childList: true, characterData: true, subtree: true });
  });
  // Drag h2 to h3.
  await dragPiece(page, 'h2', 'h3');
  await page.waitForSelector('#moves button.mv:text("h3")');
  await computerReplied(page);
  check(await page.evaluate(() => window.sawThinking), 'no thinking sign while the computer thought');
  check((await page.locator('#board .sq.last').count()) === 2, 'the last move is not marked on two squares');
  check((await page.locator('#moves button.mv').count()) === 2, 'the move list does not hold two moves');
  await shot(page, 'desktop-game');

  // A reload shows the same game and repeats nothing.
  await page.reload({ waitUntil: 'load' });
  await waitForStatus(page, 'Your move.');
  check((await state(page)).ply === 2, 'the reload changed the game');

  // Both sides have moved: the clock of the side to move ticks.
  const clock = page.locator('#bar-bottom .clock');
  const first = Number(await clock.getAttribute('data-ms'));
  await page.waitForFunction((f) => Number(document.querySelector('#bar-bottom .clock').dataset.ms) <= f - 1000, first);
  check(/^0:5\d$/.test(await clock.textContent()), `clock reads "${await clock.textContent()}"`);
  check((await page.locator('#bar-bottom .clock.running').count()) === 1, 'the running clock is not marked');

  // Click a2, see its move dots, click a3.
  await sq(page, 'a2').click();
  await page.waitForSelector('#board .sq.target[data-square="a3"]');
  check((await sq(page, 'a2').getAttribute('aria-label')) === 'a2, white pawn, selected', 'selected square not named so');
  await sq(page, 'a3').click();
  await resultShown(page, 'desktop');
  check((await page.locator('#moves li').count()) === 2, 'the move list is not numbered by full moves');
  await shot(page, 'desktop-result');

  // A rematch: a new game, sides swapped, the board turned round.
  const old = page.url();
  await Promise.all([page.waitForURL((u) => /\/play\/[0-9]+$/.test(u.href) && u.href !== old), page.locator('#rematch').click()]);
  await page.waitForFunction(() => document.querySelector('#bar-bottom .who').textContent === 'Ann (black) - you');
  check((await page.locator('#board .sq').first().getAttribute('data-square')) === 'h1', 'the rematch board is not turned for black');
  await ctx.close();
}

async function phone() {
  // The phone follows a dark system setting.
  const ctx = await browser.newContext({ viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true, deviceScaleFactor: 2, colorScheme: 'dark' });
  const page = await ctx.newPage();
  await page.goto(server.base + 'play', { waitUntil: 'load' });
  await accessible(page, 'lobby (phone, dark)');
  await shot(page, 'phone-lobby');
  await startEndgame(page);
  await accessible(page, 'game screen (phone, dark)');
  const sizes = await page.evaluate(() => {
    const r = document.querySelector('#board .sq').getBoundingClientRect();
    const b = document.getElementById('board').getBoundingClientRect();
    return { square: r.width, board: b.width, scroll: document.documentElement.scrollWidth, inner: window.innerWidth };
  });
  check(sizes.square >= 44, `phone squares are ${sizes.square} px`);
  check(sizes.board >= 360, `phone board is only ${sizes.board} px wide`);
  check(sizes.scroll <= sizes.inner, `the phone page scrolls sideways (${sizes.scroll} > ${sizes.inner})`);
  await sq(page, 'h2').tap();
  await sq(page, 'h3').tap();
  await computerReplied(page);
  await shot(page, 'phone-game');
  await sq(page, 'a2').tap();
  await sq(page, 'a3').tap();
  await resultShown(page, 'phone');
  await shot(page, 'phone-result');
  await ctx.close();
}

async function keyboard() {
  const ctx = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await ctx.newPage();
  await startEndgame(page);
  // Into the board: its one tabbable square, e2.
  await page.locator('#board .sq[tabindex="0"]').focus();
  const focused = () => page.evaluate(() => document.activeElement.dataset.square);
  check((await focused()) === 'e2', `the board's focus square is ${await focused()}`);
  const press = async (...keys) => { for (const k of keys) await page.keyboard.press(k); };
  // e2 -> h2 (three right), select, up to h3, move.
  await press('ArrowRight', 'ArrowRight', 'ArrowRight');
  check((await focused()) === 'h2', `arrows reached ${await focused()}`);
  await press('Enter', 'ArrowUp', 'Enter');
  await computerReplied(page);
  check(/^(Ann played h3|The computer played a4)\.$/.test(await page.locator('#announce').textContent()), `the move was not announced: ${await page.locator('#announce').textContent()}`);
  // h3 -> a2: left seven, down one.
  await page.locator('#board .sq[tabindex="0"]').focus();
  await press('ArrowDown', ...Array(7).fill('ArrowLeft'));
  check((await focused()) === 'a2', `arrows reached ${await focused()}`);
  await press('Enter', 'ArrowUp', 'Enter');
  await resultShown(page, 'keyboard');
  await page.waitForFunction(() => document.getElementById('announce').textContent === 'The computer has no moves left and wins.');
  await ctx.close();
}

async function twoPeople() {
  const a = await (await browser.newContext({ viewport: { width: 1280, height: 800 } })).newPage();
  await a.goto(server.base + 'play', { waitUntil: 'load' });
  const form = a.locator('#new-game');
  await form.locator('input[name="name"]').fill('Ann');
  await form.locator('#opponent-person').check();
  await Promise.all([a.waitForURL(/\/play\/[0-9]+$/), form.locator('button[value="3"][data-increment="0"]').click()]);
  await a.waitForSelector('#invite:not([hidden])');
  const link = await a.locator('#invite-link').inputValue();
  check(link === a.url(), `the invitation link ${link} is not the game's address ${a.url()}`);
  // No move before the opponent has sat down.
  await waitForStatus(a, 'Waiting for an opponent to join');

  const bctx = await browser.newContext({ viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true });
  const b = await bctx.newPage();
  await b.goto(link, { waitUntil: 'load' });
  await b.waitForSelector('#join:not([hidden])');
  await b.locator('#join-name').fill('Bob');
  await b.locator('#join-button').click();
  await waitForStatus(b, 'Waiting for Ann');
  await a.waitForSelector('#invite[hidden]', { state: 'attached' });
  await waitForStatus(a, 'Your move.');

  const w = await (await browser.newContext({ viewport: { width: 900, height: 700 } })).newPage();
  await w.goto(link, { waitUntil: 'load' });
  await waitForStatus(w, 'You are watching');

  await sq(a, 'e2').click();
  await sq(a, 'e4').click();
  // Black sees it without reloading, board turned round, and so does the watcher.
  await b.waitForSelector('#board .sq.last[data-square="e4"]');
  await w.waitForSelector('#board .sq.last[data-square="e4"]');
  const firstSquare = await b.locator('#board .sq').first().getAttribute('data-square');
  check(firstSquare === 'h1', `black's board starts with ${firstSquare}, not h1`);
  await waitForStatus(b, 'Your move.');
  await sq(b, 'd7').tap();
  await sq(b, 'd5').tap();
  await a.waitForSelector('#board .sq.last[data-square="d5"]');
  await w.waitForSelector('#moves button.mv:text("d5")');
  await shot(b, 'phone-two-people');

  // A quiet move while a capture is there is refused, with the reason.
  await sq(a, 'a2').click();
  await sq(a, 'a3').click();
  await a.waitForFunction(() => document.getElementById('notice').textContent.startsWith('A capture is compulsory'));
  await sq(a, 'e4').click();
  await sq(a, 'd5').click();
  await b.waitForSelector('#moves button.mv:text("exd5")');
  await shot(w, 'desktop-watcher');

  // Resigning asks first.
  await b.locator('#resign').click();
  await b.locator('#confirm-resign button[value="yes"]').click();
  for (const [page, who] of [[a, 'Ann'], [b, 'Bob'], [w, 'watcher']]) {
    await page.waitForSelector('#result:not([hidden])');
    const text = await page.locator('#result-text').textContent();
    check(text === 'White wins by resignation', `${who} reads "${text}"`);
  }
  await shot(a, 'desktop-resigned');
}

// The watcher's waiting state requests are answered here, at once: the same
// version (no news), one newer version, then errors. The screen must pause
// between them, doubling, and start over after news; without pauses it
// would ask hundreds of times a second.
async function pauses() {
  const a = await (await browser.newContext({ viewport: { width: 900, height: 700 } })).newPage();
  await a.goto(server.base + 'play', { waitUntil: 'load' });
  const form = a.locator('#new-game');
  await form.locator('input[name="name"]').fill('Ann');
  await form.locator('#opponent-person').check();
  await Promise.all([a.waitForURL(/\/play\/[0-9]+$/), form.locator('button[value="5"]').click()]);
  const link = a.url();
  const real = await state(a);

  const w = await (await browser.newContext({ viewport: { width: 900, height: 700 } })).newPage();
  const asked = [];
  let mode = 'same';
  let fake = { ...real, seat: null, legal: [] };
  let wanted = 0;
  let reached = null;
  await w.route(/\/api\/state\?since=/, async (route) => {
    asked.push(Date.now());
    if (reached && asked.length >= wanted) reached();
    if (mode === 'error') {
      await route.fulfill({ status: 503, contentType: 'application/json', body: '{"error":"busy"}' });
      return;
    }
    if (mode === 'news') {
      fake = { ...fake, version: fake.version + 1, moves_from: fake.ply, moves: [] };
      mode = 'same';
    }
    await route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(fake) });
  });
  const until = (n) => new Promise((res, rej) => {
    wanted = n;
    reached = res;
    if (asked.length >= n) res();
    setTimeout(() => rej(new Error(`only ${asked.length} of ${n} state requests came`)), 60000);
  });
  const gap = (i) => asked[i] - asked[i - 1];

  await w.goto(link, { waitUntil: 'load' });
  await waitForStatus(w, 'You are watching');
  // No news: 250, 500, 1000, 2000 ms between the requests.
  await until(5);
  for (let i = 1; i < 5; i++) {
    const least = 250 * 2 ** (i - 1) * 0.8;
    check(gap(i) >= least, `no news: request ${i} came ${gap(i)} ms after the one before (at least ${least} expected)`);
  }
  // News: the next request goes at once, and the pauses start short again.
  mode = 'news';
  await until(8);
  check(gap(7) >= 200 && gap(7) < gap(4), `after news the pause was ${gap(7)} ms (before it ${gap(4)} ms)`);
  check((await w.locator('#moves button.mv').count()) === 0, 'the move list changed without moves');
  // Errors: the pauses grow again.
  mode = 'error';
  await until(10);
  check(gap(8) >= 400 && gap(9) >= 800, `errors: pauses of ${gap(8)} and ${gap(9)} ms`);
  log(`pauses between state requests: ${asked.slice(1).map((t, i) => t - asked[i]).join(', ')} ms`);
  await w.context().close();
  await a.context().close();
}

await runTest('browser_live', async () => {
  fs.rmSync(shotsDir, { recursive: true, force: true });
  fs.mkdirSync(shotsDir, { recursive: true });
  server = await Server.start(args.binary, args.sourceDir, args.artifactsDir, 'live');
  browser = await launchChromium();
  for (const [name, part] of [['desktop', desktop], ['phone', phone], ['keyboard', keyboard], ['two people', twoPeople], ['pauses', pauses]]) {
    const t0 = Date.now();
    await part();
    log(`${name}: ${Date.now() - t0} ms`);
  }
  server.checkAlive();
}, async () => {
  if (browser) await browser.close().catch(() => {});
  if (server) await server.stop();
});
