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
//  - a move asked for in advance that the opponent's reply makes illegal
//    (a capture falls due elsewhere, or the piece is taken) is dropped:
//    the player's turn comes with nothing played, no mark and no error;
//  - a move that leaves the opponent no move ends the game on both
//    screens with both clocks stopped (no running mark, the times still
//    after later redraws and a later state);
//  - "Abort game" before both sides have moved ends the game with no
//    winner on both screens;
//  - every screen (lobby, player, watcher, finished, ended with the clocks
//    stopped, aborted) passes the accessibility check with no finding above
//    minor in light and dark at 1280x800 and 390x844, and is
//    saved as a screenshot of each.
// Screenshots go to ARTIFACTS_DIR/screen/.
//
// Usage: node screen.mjs SERVER_BINARY SOURCE_DIR ARTIFACTS_DIR
import fs from 'node:fs';
import path from 'node:path';
import { Server, axeFindings, check, dragPiece, launchChromium, log, parseArgs, runTest, square } from './lib.mjs';

const args = parseArgs(process.argv);
const shotsDir = path.join(args.artifactsDir, 'screen');
let server = null;
let browser = null;

// White's pawn takes the knight and becomes a queen, black's pawn takes the
// rook and does the same, the two queens take the kings, and white's queen
// takes black's: after five moves black has no piece left and wins.
const POSITION = 'n3k3/1P6/8/8/8/8/6p1/4K2R w - - 0 1';
const SIZES = [[1280, 800], [390, 844]];

const sq = square;
const label = (page, s) => sq(page, s).getAttribute('aria-label');

// Each look of a screen: both sizes, light and dark. Axe finds nothing
// above minor in any; a screenshot of each is kept.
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
      const { bad, count } = await axeFindings(page);
      const what = `${screen} ${width}x${height} ${scheme}`;
      check(bad.length === 0, `${what}: accessibility violations: ${JSON.stringify(bad)}`);
      const scroll = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
      check(scroll <= 0, `${what}: the page scrolls sideways by ${scroll} px`);
      const file = path.join(shotsDir, `${screen}-${width}x${height}-${scheme}.png`);
      await page.screenshot({ path: file, fullPage: true, timeout: 15000 });
      log(`${what}: accessible (${count} minor findings); ${file}`);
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

// A game between two people from the lobby at 5+0: Ann (white) starts it,
// from `fen` when one is given, and Bob takes the black seat on its screen.
async function personGame(a, b, fen) {
  await a.goto(server.base + 'play', { waitUntil: 'load' });
  await a.locator('#name').fill('Ann');
  await a.locator('#opponent-person').check();
  await a.locator('#side-white').check();
  if (fen) {
    await a.locator('#position summary').click();
    await a.locator('#fen').fill(fen);
  }
  await Promise.all([a.waitForURL(/\/play\/[0-9]+$/), a.locator('button[value="5"][data-increment="0"]').click()]);
  const link = a.url();
  await b.goto(link, { waitUntil: 'load' });
  await b.locator('#join-name').fill('Bob');
  await b.locator('#join-button').click();
  await b.waitForFunction(() => document.querySelector('#bar-bottom .who').textContent === 'Bob (black) - you');
  await a.waitForFunction(() => document.querySelector('#bar-top .who').textContent === 'Bob (black)');
  return link;
}

// What the screen says once a move asked for in advance has been dropped
// with the opponent's move `ply`: the player's turn (status), the
// player's clock running, no premove marked or said, no move made for the
// player and no error.
async function premoveDropped(page, ply, status, what) {
  await page.waitForFunction((t) => document.getElementById('status').textContent === t, status);
  check((await page.locator('#board .sq.premove').count()) === 0, `${what}: the dropped premove is still marked`);
  check((await page.locator('#notice').textContent()) === '', `${what}: the screen shows "${await page.locator('#notice').textContent()}"`);
  check((await page.locator('#moves button.mv').count()) === ply, `${what}: the move list holds ${await page.locator('#moves button.mv').count()} moves, not ${ply}`);
  await page.waitForSelector('#bar-bottom .clock.running');
  const s = await state(page);
  check(s.ply === ply && s.to_move === s.seat && s.premove === null && s.result === null,
    `${what}: the game is at ply ${s.ply}, ${s.to_move} to move, premove ${s.premove}`);
  const said = s.messages.filter((m) => /compulsory|cannot|no white piece|refused|illegal/i.test(m));
  check(said.length === 0, `${what}: the game's messages tell of the dropped premove: ${JSON.stringify(said)}`);
}

// Ann (white) sets a premove by click-click, then one by drag; Bob's
// replies make each illegal.
//  1. h3 (Ann premoves Ra1-a2)  1... d5 (exd5 is now compulsory: dropped)
//  2. exd5 (Ann premoves dxc6)  2... cxd5 (her pawn is gone: dropped)
const PREMOVE_POSITION = '4k3/3p4/2p5/8/4P3/8/7P/R3K3 w - - 0 1';

async function droppedPremoves(a, b) {
  await personGame(a, b, PREMOVE_POSITION);
  await move(a, 1, 'h2', 'h3', 'h3', [b]);
  await sq(a, 'a1').click();
  await sq(a, 'a2').click();
  await a.waitForSelector('#board .sq.premove[data-square="a2"]');
  check((await a.locator('#status').textContent()).endsWith(' Premove: Ra2.'), `the status reads "${await a.locator('#status').textContent()}"`);
  await move(b, 2, 'd7', 'd5', 'd5', [a]);
  await premoveDropped(a, 2, 'Your move. You must capture.', 'a premove made illegal by a capture elsewhere');
  check((await label(a, 'a1')).startsWith('a1, white rook'), `a1 is named "${await label(a, 'a1')}"`);

  await move(a, 3, 'e4', 'd5', 'exd5', [b]);
  await dragPiece(a, 'd5', 'c6');
  await a.waitForSelector('#board .sq.premove[data-square="c6"]');
  await move(b, 4, 'c6', 'd5', 'cxd5', [a]);
  await premoveDropped(a, 4, 'Your move.', 'a premove of a piece taken');
  check((await label(a, 'd5')).startsWith('d5, black pawn'), `d5 is named "${await label(a, 'd5')}"`);
}

// Both clocks as the screen shows them: text, the milliseconds it drew
// them from, and whether they are marked as running.
async function clocksShown(page) {
  return page.evaluate(() => [...document.querySelectorAll('.bar .clock')].map((c) =>
    ({ text: c.textContent, ms: c.dataset.ms, running: c.classList.contains('running') })));
}

// The clocks after the screen has drawn them `n` more times (it draws them
// every 100 ms and with every state it takes).
async function clocksRedrawn(page, n) {
  await page.evaluate(() => {
    window.clockDraws = 0;
    if (window.clockWatch) window.clockWatch.disconnect();
    window.clockWatch = new MutationObserver((records) => { window.clockDraws += records.length; });
    window.clockWatch.observe(document.querySelector('#bar-top .clock'), { childList: true });
  });
  await page.waitForFunction((k) => window.clockDraws >= k, n);
  return clocksShown(page);
}

// Ann's third move takes black's last piece: black has no move left and
// wins. Her clock runs before it (both sides have made their first
// move); after it, on both screens, neither clock runs.
const ENDING_POSITION = '8/8/8/1p6/8/8/P7/4K3 w - - 0 1';

async function endedGame(a, b) {
  await personGame(a, b, ENDING_POSITION);
  await move(a, 1, 'a2', 'a3', 'a3', [b]);
  await move(b, 2, 'b5', 'b4', 'b4', [a]);
  // White's clock runs, marked on both screens, and the screen's own
  // observation sees it go down.
  await a.waitForSelector('#bar-bottom .clock.running');
  await b.waitForSelector('#bar-top .clock.running');
  const before = await clocksShown(a);
  const later = await clocksRedrawn(a, 3);
  check(Number(later[1].ms) < Number(before[1].ms), `white's running clock stands at ${later[1].ms} ms after three redraws`);

  await move(a, 3, 'a3', 'b4', 'axb4', [b]);
  const shown = [];
  for (const p of [a, b]) {
    await p.waitForSelector('#result:not([hidden])');
    const text = await p.locator('#result-text').textContent();
    check(text === 'Black wins: no moves left', `the result reads "${text}"`);
    await p.waitForFunction(() => document.getElementById('announce').textContent === 'Bob has no moves left and wins.');
    check((await p.locator('.clock.running').count()) === 0, 'a clock is marked as running after the end');
    shown.push(await clocksShown(p));
  }
  // Later: after more redraws, and with a fresh state from the server,
  // each screen shows the same times, the server's.
  for (const [i, p] of [a, b].entries()) {
    const again = await clocksRedrawn(p, 3);
    check(JSON.stringify(again) === JSON.stringify(shown[i]), `the clocks moved after the end: ${JSON.stringify(shown[i])} then ${JSON.stringify(again)}`);
    const s = await state(p);
    check(s.clocks.running === null, `the server says ${s.clocks.running}'s clock runs after the end`);
    const bySide = { white: s.clocks.white, black: s.clocks.black };
    const mine = s.seat === 'white' ? ['black', 'white'] : ['white', 'black'];
    check(again.every((c, k) => Number(c.ms) === Math.max(0, bySide[mine[k]])),
      `the screen shows ${JSON.stringify(again)}, the server ${JSON.stringify(s.clocks)}`);
  }
  await everyLook(a, 'game-ended-clocks-stopped');
  // The looks took seconds: the clocks still stand.
  check(JSON.stringify(await clocksRedrawn(a, 1)) === JSON.stringify(shown[0]), 'the clocks moved while the screen was looked at');
}

// Ann makes the first move; Bob, who has not, aborts the game. Both
// screens end it with no winner.
async function abortedGame(a, b) {
  await personGame(a, b, null);
  await move(a, 1, 'e2', 'e4', 'e4', [b]);
  for (const p of [a, b]) await p.waitForSelector('#abort:not([hidden])');
  check(await b.locator('#resign').isHidden(), 'Resign is offered beside Abort');
  await b.locator('#abort').click();
  for (const [p, who] of [[b, 'the aborting player'], [a, 'the opponent']]) {
    await p.waitForSelector('#result:not([hidden])');
    const text = await p.locator('#result-text').textContent();
    check(text === 'Game aborted.', `${who} reads "${text}"`);
    await p.waitForFunction(() => document.getElementById('announce').textContent === 'Game aborted.');
    check((await p.locator('#status').textContent()) === 'Game over.', `${who}'s status reads "${await p.locator('#status').textContent()}"`);
    for (const id of ['abort', 'resign']) check(await p.locator(`#${id}`).isHidden(), `${who} is still offered ${id}`);
    check((await p.locator('.clock.running').count()) === 0, `${who} sees a clock running`);
    check((await p.locator('#notice').textContent()) === '', `${who}'s screen shows "${await p.locator('#notice').textContent()}"`);
    const page = await p.evaluate(() => document.getElementById('game').innerText);
    check(!/\bwins?\b/i.test(page), `${who}'s screen names a winner`);
    const s = await state(p);
    check(s.result && s.result.winner === null && s.result.reason === 'aborted' && s.ply === 1, `${who} has the result ${JSON.stringify(s.result)} at ply ${s.ply}`);
    check(s.messages.includes('Bob aborted the game.'), `${who} is not told who aborted: ${JSON.stringify(s.messages)}`);
  }
  await everyLook(a, 'game-aborted');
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

  await droppedPremoves(a, b);
  await endedGame(a, b);
  await abortedGame(a, b);

  server.checkAlive();
  await ctxA.close();
  await ctxB.close();
  await ctxW.close();
}, async () => {
  if (browser) await browser.close().catch(() => {});
  if (server) await server.stop();
});
