// The game screen and the lobby in a real headless Chromium, one game from
// a pasted position played by two people with a watcher beside them:
//  - the lobby sends one click on a time control as minutes and increment
//    with the pasted position, and the second person joins an open game
//    with one click, under the name the lobby remembered;
//  - a compulsory capture is said and its pieces marked before a move;
//  - the move list, clicked and stepped with the keys, shows each position
//    (captures and promotions replayed right), a move made meanwhile does
//    not move the view, and "Back to the game" returns to it;
//  - leaving asks first and says what happens to the seat;
//  - Abort is offered until both sides have moved, and a move asked for
//    in advance is marked and played as soon as the opponent has moved;
//  - the board's size setting is kept over a reload, and the player's
//    own clock is in view at 1280x800 and 1920x1080;
//  - every screen (lobby, player, watcher, finished game) passes the
//    accessibility check with no serious or critical finding in light and
//    dark at 1280x800 and 390x844, and is saved as a screenshot of each.
// Screenshots go to ARTIFACTS_DIR/screen/.
//
// Usage: node screen.mjs SERVER_BINARY SOURCE_DIR ARTIFACTS_DIR
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { Server, check, dragPiece, launchChromium, log, parseArgs, runTest, square } from './lib.mjs';

const args = parseArgs(process.argv);
const shotsDir = path.join(args.artifactsDir, 'screen');
let server = null;
let browser = null;

// White's pawn takes the knight and becomes a queen, black's pawn takes the
// rook and does the same, the two queens take the kings, and white's queen
// takes black's: after five moves black has no piece left and wins.
const POSITION = 'n3k3/1P6/8/8/8/8/6p1/4K2R w - - 0 1';
const SIZES = [[1280, 800], [390, 844]];
const axeSource = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

const sq = square;
const label = (page, s) => sq(page, s).getAttribute('aria-label');

// Each look of a screen: both sizes, light and dark. Axe finds no serious
// or critical violation in any; a screenshot of each is kept.
// The screen lays itself out again on a resize, which it hears at the next
// frame: two frames later the layout is the new size's.
async function laidOut(page) {
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
}

async function everyLook(page, screen) {
  for (const [width, height] of SIZES) {
    await page.setViewportSize({ width, height });
    for (const scheme of ['light', 'dark']) {
      await page.emulateMedia({ colorScheme: scheme });
      await laidOut(page);
      if (!(await page.evaluate(() => !!window.axe))) await page.addScriptTag({ content: axeSource });
      const found = await page.evaluate(async () => {
        const r = await window.axe.run(document, { resultTypes: ['violations'] });
        return r.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.length, help: v.help }));
      });
      const bad = found.filter((v) => v.impact === 'serious' || v.impact === 'critical');
      const what = `${screen} ${width}x${height} ${scheme}`;
      check(bad.length === 0, `${what}: accessibility violations: ${JSON.stringify(bad)}`);
      const scroll = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
      check(scroll <= 0, `${what}: the page scrolls sideways by ${scroll} px`);
      const file = path.join(shotsDir, `${screen}-${width}x${height}-${scheme}.png`);
      await page.screenshot({ path: file, fullPage: true, timeout: 15000 });
      log(`${what}: accessible (${found.length} minor findings); ${file}`);
    }
  }
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.emulateMedia({ colorScheme: 'light' });
  await laidOut(page);
}

async function state(page) {
  return page.evaluate(async () => {
    const api = document.getElementById('game').dataset.api;
    return (await fetch(api + 'state', { cache: 'no-store' })).json();
  });
}

// Move `ply` (from 1) of the game, from and to, read as san.
async function move(page, ply, from, to, san, others) {
  await sq(page, from).click();
  await sq(page, to).click();
  for (const p of [page, ...others]) await p.waitForSelector(`#moves button.mv[data-ply="${ply}"]:text-is("${san}")`);
}

// The board as the screen shows it, rank 8 first ('.' empty), read from
// the squares' names.
async function shownBoard(page) {
  return page.evaluate(() => {
    const letters = { pawn: 'p', knight: 'n', bishop: 'b', rook: 'r', queen: 'q', king: 'k' };
    const rows = [];
    for (let r = 8; r >= 1; r--) {
      let row = '';
      for (const f of 'abcdefgh') {
        const name = document.querySelector(`#board .sq[data-square="${f}${r}"]`).getAttribute('aria-label');
        const m = /, (white|black) (\w+)/.exec(name);
        row += m ? (m[1] === 'white' ? letters[m[2]].toUpperCase() : letters[m[2]]) : '.';
      }
      rows.push(row);
    }
    return rows;
  });
}

async function clockInView(page, what) {
  const r = await page.evaluate(() => {
    const c = document.querySelector('#bar-bottom .clock').getBoundingClientRect();
    const b = document.getElementById('board').getBoundingClientRect();
    return { bottom: c.bottom, inner: window.innerHeight, board: b.width };
  });
  check(r.bottom <= r.inner, `${what}: the player's clock ends at ${r.bottom} px, below the window (${r.inner} px)`);
  return r;
}

await runTest('browser_screen', async () => {
  fs.rmSync(shotsDir, { recursive: true, force: true });
  fs.mkdirSync(shotsDir, { recursive: true });
  server = await Server.start(args.binary, args.sourceDir, args.artifactsDir, 'screen');
  browser = await launchChromium();
  const ctxA = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const ctxB = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const ctxW = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const a = await ctxA.newPage();
  const b = await ctxB.newPage();
  const w = await ctxW.newPage();

  // The lobby: one click on 3+2 starts the game from the pasted position.
  await a.goto(server.base + 'play', { waitUntil: 'load' });
  await everyLook(a, 'lobby');
  await a.locator('#name').fill('Ann');
  await a.locator('#name').dispatchEvent('change');
  await a.locator('#opponent-person').check();
  check(await a.locator('#levels').isHidden(), 'the levels stay shown for a game against a person');
  await a.locator('#position summary').click();
  await a.locator('#fen').fill(POSITION);
  let posted = null;
  a.on('request', (r) => { if (r.method() === 'POST' && r.url().endsWith('/play/new')) posted = new URLSearchParams(r.postData()); });
  await Promise.all([a.waitForURL(/\/play\/[0-9]+$/), a.locator('button[value="3"][data-increment="2"]').click()]);
  check(posted && posted.get('minutes') === '3' && posted.get('increment') === '2' && posted.get('fen') === POSITION && posted.get('name') === 'Ann',
    `the lobby posted ${posted}`);
  const link = a.url();
  let s = await state(a);
  check(s.players[0].start_ms === 180000, `the game has ${s.players[0].start_ms} ms, not 3 minutes`);
  check(s.start.join('/') === 'n...k.../.P....../......../......../......../......../......p./....K..R', `the game did not start from the position: ${s.start}`);
  await a.goto(server.base + 'play', { waitUntil: 'load' });
  check((await a.locator('#name').inputValue()) === 'Ann', 'the lobby forgot the name');
  await a.goto(link, { waitUntil: 'load' });

  // Bob joins from the lobby with one click.
  await b.goto(server.base + 'play', { waitUntil: 'load' });
  await b.locator('#name').fill('Bob');
  await Promise.all([b.waitForURL(link), b.locator('a.join', { hasText: 'Play black against Ann' }).click()]);
  await b.waitForFunction(() => document.querySelector('#bar-bottom .who').textContent === 'Bob (black) - you');

  // Before both sides have moved, a game can be aborted instead of
  // resigned; its time control is shown.
  await a.waitForSelector('#abort:not([hidden])');
  check(await a.locator('#resign').isHidden(), 'Resign is offered before both sides have moved');
  check((await a.locator('#control').textContent()) === 'Time control 3+2', `the control reads "${await a.locator('#control').textContent()}"`);
  check((await state(a)).clocks.running === null, 'a clock runs before the first move');

  // A compulsory capture is said, and its piece marked, before any move.
  await a.waitForFunction(() => document.getElementById('status').textContent === 'Your move. You must capture.');
  check((await sq(a, 'b7').getAttribute('class')).split(' ').includes('must'), 'the pawn that must capture is not marked');
  check((await label(a, 'b7')).includes('must capture'), `b7 is named "${await label(a, 'b7')}"`);
  check((await a.locator('#board .sq.must').count()) === 1, 'more than one piece is marked as having to capture');
  check((await a.locator('#bar-top .count').textContent()) === '3 pieces left', `black's count reads "${await a.locator('#bar-top .count').textContent()}"`);
  await everyLook(a, 'game-player');

  await w.goto(link, { waitUntil: 'load' });
  await w.waitForFunction(() => document.getElementById('status').textContent.startsWith('You are watching'));
  check((await w.locator('#board .sq.must').count()) === 0, 'a watcher sees pieces marked to capture');
  await everyLook(w, 'game-watcher');

  // Two moves, each a capture and a promotion; the boards after each.
  const boards = [s.board];
  await move(a, 1, 'b7', 'a8', 'bxa8=Q', [b, w]);
  boards.push((await state(a)).board);
  await move(b, 2, 'g2', 'h1', 'gxh1=Q', [a, w]);
  boards.push((await state(a)).board);
  check(boards[2].join('/') === 'Q...k.../......../......../......../......../......../......../....K..q', `unexpected board ${boards[2]}`);

  // The watcher clicks the first move and steps with the keys.
  await w.locator('#moves button.mv[data-ply="1"]').click();
  await w.waitForSelector('#review:not([hidden])');
  check((await shownBoard(w)).join('/') === boards[1].join('/'), `after a click on move 1 the board is ${await shownBoard(w)}`);
  check(await w.locator('#back-live').isVisible(), 'no way back to the game');
  await w.locator('#moves-scroll').focus();
  await w.keyboard.press('Home');
  check((await shownBoard(w)).join('/') === boards[0].join('/'), 'Home does not show the starting position');
  await w.keyboard.press('ArrowRight');
  await w.keyboard.press('ArrowRight');
  check((await shownBoard(w)).join('/') === boards[2].join('/'), 'two steps right do not show the board after two moves');
  await w.keyboard.press('ArrowLeft');
  check((await shownBoard(w)).join('/') === boards[1].join('/'), 'a step left does not show the board after one move');
  check((await w.locator('#moves button.mv[aria-current="true"]').textContent()) === 'bxa8=Q', 'the move shown is not marked in the list');

  // A move made meanwhile lands in the list but leaves the view alone.
  await move(a, 3, 'a8', 'e8', 'Qxe8', [b, w]);
  check((await shownBoard(w)).join('/') === boards[1].join('/'), 'a new move moved the watcher\'s view');
  await w.keyboard.press('End');
  await w.waitForSelector('#review[hidden]', { state: 'attached' });
  boards.push((await state(a)).board);
  check((await shownBoard(w)).join('/') === boards[3].join('/'), 'End does not show the game as it is');
  await w.locator('#moves button.mv[data-ply="2"]').click();
  await w.locator('#back-live').click();
  await w.waitForSelector('#review[hidden]', { state: 'attached' });
  check((await shownBoard(w)).join('/') === boards[3].join('/'), '"Back to the game" does not show the game as it is');

  // Leaving asks first and says what becomes of the seat; Stay keeps it.
  await b.locator('#leave').click();
  const dialog = b.locator('#confirm-leave');
  check(await dialog.isVisible(), 'Leave game did not ask first');
  check((await dialog.textContent()).includes('Your seat will be open for anyone to take; the game goes on.'), 'the dialog does not say what happens to the seat');
  await b.screenshot({ path: path.join(shotsDir, 'leave-confirmation-1280x800.png') });
  await dialog.locator('button[value="no"]').click();
  check((await state(b)).seat === 'black', 'Stay left the seat');
  await b.locator('#leave').click();
  await dialog.locator('button[value="yes"]').click();
  await b.waitForSelector('#join:not([hidden])');
  check((await state(b)).seat === null, 'the seat was not left');
  await a.waitForSelector('#invite:not([hidden])');
  // Bob takes it again and ends the game.
  await b.locator('#join-button').click();
  await b.waitForFunction(() => document.querySelector('#bar-bottom .who').textContent === 'Bob (black) - you');
  // Ann asks for her answer in advance, dragging her queen onto her own
  // king's square, and sees it marked; it is played the moment Bob's move
  // is made.
  await a.waitForSelector('#resign:not([hidden])');
  check(await a.locator('#abort').isHidden(), 'Abort is offered after both sides have moved');
  await dragPiece(a, 'e8', 'e1');
  await a.waitForSelector('#board .sq.premove[data-square="e1"]');
  check((await state(b)).premove === null, 'the opponent sees the premove');
  await move(b, 4, 'h1', 'e1', 'Qxe1', [a, w]);
  for (const p of [a, b, w]) await p.waitForSelector('#moves button.mv[data-ply="5"]:text-is("Qxe1")');
  for (const p of [a, b, w]) await p.waitForSelector('#result:not([hidden])');
  check((await a.locator('#result-text').textContent()) === 'Black wins: no moves left', `the result reads "${await a.locator('#result-text').textContent()}"`);
  await a.waitForFunction(() => document.getElementById('announce').textContent === 'Bob has no moves left and wins.');
  const pgn = new URL(await a.locator('#pgn').getAttribute('href'), link);
  check(pgn.pathname === new URL(link).pathname.replace('/play/', '/') + '/game.pgn', `the PGN link leads to ${pgn}`);
  await everyLook(a, 'game-finished');

  // The board's size is remembered over a reload; at full size the
  // player's own clock is in view on both desktop sizes.
  const full = await clockInView(a, '1280x800');
  await a.locator('.settings summary').click();
  await a.locator('#board-size').fill('60');
  await a.waitForFunction((f) => document.getElementById('board').getBoundingClientRect().width < f * 0.8, full.board);
  const small = (await a.locator('#board').boundingBox()).width;
  await a.reload({ waitUntil: 'load' });
  await a.waitForSelector('#result:not([hidden])');
  check((await a.locator('#board-size').inputValue()) === '60', 'the size setting was not kept');
  const again = (await a.locator('#board').boundingBox()).width;
  check(Math.abs(again - small) <= 1, `after a reload the board is ${again} px wide, not ${small}`);
  await a.locator('.settings summary').click();
  await a.locator('#board-size').fill('100');
  await a.waitForFunction((f) => Math.abs(document.getElementById('board').getBoundingClientRect().width - f) <= 1, full.board);
  await a.setViewportSize({ width: 1920, height: 1080 });
  await a.waitForFunction((f) => document.getElementById('board').getBoundingClientRect().width > f + 100, full.board);
  const big = await clockInView(a, '1920x1080');
  log(`board: ${full.board} px at 1280x800, ${small} px at 60%, ${big.board} px at 1920x1080`);

  // A phone: clocks above and below the board, squares of 44 px or more.
  await a.setViewportSize({ width: 390, height: 844 });
  await a.waitForFunction(() => document.getElementById('board').getBoundingClientRect().width <= 390);
  const phone = await a.evaluate(() => {
    const top = document.querySelector('#bar-top .clock').getBoundingClientRect();
    const bottom = document.querySelector('#bar-bottom .clock').getBoundingClientRect();
    const board = document.getElementById('board').getBoundingClientRect();
    return { top: top.bottom, bottom: bottom.top, boardTop: board.top, boardBottom: board.bottom, square: board.width / 8 };
  });
  check(phone.top <= phone.boardTop && phone.bottom >= phone.boardBottom, `phone clocks are not above and below the board: ${JSON.stringify(phone)}`);
  check(phone.square >= 44, `phone squares are ${phone.square} px`);

  // A rematch: Ann offers it, Bob's screen shows the offer and accepts,
  // and both screens move to the new game with the colours swapped.
  await a.setViewportSize({ width: 1280, height: 800 });
  const old = b.url();
  await a.locator('#rematch').click();
  await a.waitForFunction(() => document.getElementById('rematch-text').textContent === 'You offered a rematch; waiting for an answer.');
  await b.waitForSelector('#rematch-answer:not([hidden])');
  check((await b.locator('#rematch-text').textContent()) === 'Ann offers a rematch.', `Bob reads "${await b.locator('#rematch-text').textContent()}"`);
  check(await b.locator('#rematch').isHidden(), 'Bob is offered his own rematch beside Ann\'s');
  await Promise.all([a.waitForURL((u) => u.href !== link), b.waitForURL((u) => u.href !== old), b.locator('#rematch-accept').click()]);
  check(a.url() === b.url(), `the screens moved to ${a.url()} and ${b.url()}`);
  await a.waitForFunction(() => document.querySelector('#bar-bottom .who').textContent === 'Ann (black) - you');
  await b.waitForFunction(() => document.querySelector('#bar-bottom .who').textContent === 'Bob (white) - you');
  const again2 = await state(b);
  check(again2.start.join('/') === s.start.join('/') && again2.increment_ms === 2000 && again2.players[0].start_ms === 180000,
    `the rematch is not the same game again: ${JSON.stringify(again2)}`);

  server.checkAlive();
  await ctxA.close();
  await ctxB.close();
  await ctxW.close();
}, async () => {
  if (browser) await browser.close().catch(() => {});
  if (server) await server.stop();
});
