// The lobby and the game screen in headless Chromium, on the points a
// player who plays every day notices:
//  - the lobby asks for the opponent, the level and the side before the
//    time buttons that start the game (all in view at 1280x800), and
//    remembers them: the next game is one click on a time;
//  - the move list keeps at least five rows, scrolled to the newest move,
//    in every state of the panel (playing, settings open, a small board,
//    the result, a rematch offered and to answer), desktop and phone;
//  - on a phone every control is at least 44 px tall;
//  - time controls read as players write them, the same in the lobby's
//    list and on the screen, both sides' when they differ;
//  - a game between people takes no move before its second seat is
//    taken: the screen says it waits, with the invitation link;
//  - a premove fills both its squares and is written like the move list;
//    the mute button is named by its action; a move clicked in the list
//    keeps no focus ring once the keys step on; "Leave game" goes with
//    the end of the game; a 15-second clock warns at 5 seconds;
//  - axe finds nothing above minor on the lobby and the screens, light and
//    dark, desktop and phone.
//
// Usage: node screen_details.mjs SERVER_BINARY SOURCE_DIR ARTIFACTS_DIR
import fs from 'node:fs';
import path from 'node:path';
import { Server, axeFindings, check, launchChromium, log, parseArgs, runTest, square } from './lib.mjs';

const args = parseArgs(process.argv);
const shotsDir = path.join(args.artifactsDir, 'screen-details');
let server = null;
let browser = null;
const DESKTOP = [1280, 800];
const PHONE = [390, 844];

async function laidOut(page) {
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
}

async function size(page, [width, height]) {
  await page.setViewportSize({ width, height });
  await laidOut(page);
}

async function state(page) {
  return page.evaluate(async () => {
    const api = document.getElementById('game').dataset.api;
    return (await fetch(api + 'state', { cache: 'no-store' })).json();
  });
}

// An action through the page's own interface (its cookies, its seat).
async function act(page, what, body) {
  return page.evaluate(async ([w, b]) => {
    const api = document.getElementById('game').dataset.api;
    const r = await fetch(api + w, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(b) });
    return { status: r.status, body: await r.json() };
  }, [what, body]);
}

// Axe on the page as it is, light and dark, desktop and phone: nothing
// above minor.
async function accessible(page, what) {
  for (const dims of [DESKTOP, PHONE]) {
    await size(page, dims);
    for (const scheme of ['light', 'dark']) {
      await page.emulateMedia({ colorScheme: scheme });
      await laidOut(page);
      const { bad, count } = await axeFindings(page);
      check(bad.length === 0, `${what} ${dims.join('x')} ${scheme}: findings above minor: ${JSON.stringify(bad)}`);
      await page.screenshot({ path: path.join(shotsDir, `${what}-${dims.join('x')}-${scheme}.png`), fullPage: true, timeout: 15000 });
    }
  }
  await page.emulateMedia({ colorScheme: 'light' });
  await size(page, DESKTOP);
}

// The move list: its height in rows and whether the newest move is in view.
async function moveList(page) {
  return page.evaluate(() => {
    const scroll = document.getElementById('moves-scroll');
    const rows = document.querySelectorAll('#moves li');
    const all = document.querySelectorAll('#moves button.mv');
    const newest = all[all.length - 1];
    const box = scroll.getBoundingClientRect();
    const rowH = rows.length ? rows[0].getBoundingClientRect().height : 0;
    const n = newest ? newest.getBoundingClientRect() : null;
    return {
      rows: rowH ? scroll.clientHeight / rowH : 0,
      newestInView: !!n && n.top >= box.top - 1 && n.bottom <= box.bottom + 1,
    };
  });
}

async function listReadable(page, what) {
  for (const dims of [DESKTOP, PHONE]) {
    await size(page, dims);
    const m = await moveList(page);
    check(m.rows >= 5, `${what} ${dims.join('x')}: the move list shows ${m.rows.toFixed(1)} rows`);
    check(m.newestInView, `${what} ${dims.join('x')}: the newest move is out of view`);
    log(`${what} ${dims.join('x')}: ${m.rows.toFixed(1)} rows, the newest move in view`);
  }
  await size(page, DESKTOP);
}

// Every control shown on the page at least 44 px tall (checkboxes and
// radio buttons by the row or pill that holds them).
async function touchTargets(page, what) {
  await size(page, PHONE);
  const small = await page.evaluate(() => {
    const out = [];
    const shown = (e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden';
    for (const e of document.querySelectorAll('button, select, input, summary, a.button, textarea')) {
      if (!shown(e) && !(e.type === 'radio' || e.type === 'checkbox')) continue;
      let box = e;
      if (e.type === 'hidden' || e.type === 'file') continue;
      if (e.type === 'radio' || e.type === 'checkbox') {
        box = e.closest('label, .toggle') || e;
        if (!shown(box)) continue;
        const span = box.querySelector('span');
        if (span && box.classList.contains('pill')) box = span;
      }
      const h = box.getBoundingClientRect().height;
      if (h < 44) out.push(`${e.tagName.toLowerCase()}#${e.id || ''}.${e.className || ''} "${(e.textContent || e.value || '').trim().slice(0, 20)}" ${h.toFixed(0)} px`);
    }
    return out;
  });
  check(small.length === 0, `${what} on a phone: controls under 44 px: ${small.join('; ')}`);
  await size(page, DESKTOP);
}

// The lobby with the given choices; clicks a time button and waits for the
// game screen.
async function startFromLobby(page, { opponent, level, side, minutes = '5', increment = '0', name = 'Ann', fen = '' }) {
  await page.goto(server.base + 'play', { waitUntil: 'load' });
  await page.locator('#name').fill(name);
  if (opponent) await page.locator(`#opponent-${opponent}`).check();
  if (level) await page.locator(`input[name="level"][value="${level}"]`).check({ force: true });
  if (side) await page.locator(`#side-${side}`).check();
  if (fen) {
    await page.locator('#position summary').click();
    await page.locator('#fen').fill(fen);
  }
  const button = minutes === 'custom' ? page.locator('#custom-time button[value="custom"]') : page.locator(`button[name="minutes"][value="${minutes}"][data-increment="${increment}"]`);
  await Promise.all([page.waitForURL(/\/play\/[0-9]+$/), button.click()]);
  await page.waitForFunction(() => !document.getElementById('status').textContent.startsWith('Loading'));
  return page.url();
}

await runTest('screen_details', async () => {
  fs.mkdirSync(shotsDir, { recursive: true });
  server = await Server.start(args.binary, args.sourceDir, args.artifactsDir, 'details');
  browser = await launchChromium();
  const ctxA = await browser.newContext({ viewport: { width: DESKTOP[0], height: DESKTOP[1] } });
  const ctxB = await browser.newContext({ viewport: { width: DESKTOP[0], height: DESKTOP[1] } });
  const a = await ctxA.newPage();
  const b = await ctxB.newPage();

  // 1. The lobby's order, in view at 1280x800, and the choices remembered.
  await a.goto(server.base + 'play', { waitUntil: 'load' });
  const order = await a.evaluate(() => {
    const top = (sel) => document.querySelector(sel).getBoundingClientRect().top;
    const bottom = (sel) => document.querySelector(sel).getBoundingClientRect().bottom;
    return { opponent: top('#opponent-computer'), level: top('#levels'), side: top('#side-white'), times: top('fieldset.times'),
      firstTimeBottom: bottom('button[name="minutes"][value="1"]'), height: window.innerHeight };
  });
  check(order.opponent < order.level && order.level < order.side && order.side < order.times,
    `the lobby's order is not opponent, level, side, times: ${JSON.stringify(order)}`);
  check(order.firstTimeBottom <= order.height, `the time buttons start below the fold: ${JSON.stringify(order)}`);
  await touchTargets(a, 'the lobby');
  await accessible(a, 'lobby');
  await startFromLobby(a, { opponent: 'computer', level: '5', side: 'black', minutes: '3' });
  let s = await state(a);
  check(s.seat === 'black' && s.players[0].kind === 'computer' && s.players[0].computer.level === 5,
    `the game is not level 5 with the player black: seat ${s.seat}, ${JSON.stringify(s.players[0])}`);
  await a.goto(server.base + 'play', { waitUntil: 'load' });
  const kept = await a.evaluate(() => ({
    opponent: document.querySelector('input[name="opponent"]:checked').value,
    level: document.querySelector('input[name="level"]:checked').value,
    side: document.querySelector('input[name="side"]:checked').value,
  }));
  check(kept.opponent === 'computer' && kept.level === '5' && kept.side === 'black', `the lobby forgot the choices: ${JSON.stringify(kept)}`);
  await Promise.all([a.waitForURL(/\/play\/[0-9]+$/), a.locator('button[name="minutes"][value="1"][data-increment="0"]').click()]);
  s = await state(a);
  check(s.seat === 'black' && s.players[0].computer.level === 5 && s.control === '1+0', 'one click on a time did not start the remembered game');
  log('lobby: opponent, level, side, then the times; the choices kept for a one-click game');

  // 4. Time controls as players write them: a 15-second clock, and a board
  // file whose sides have 20 and 25 seconds.
  await a.goto(server.base + 'play', { waitUntil: 'load' });
  await a.locator('#opponent-person').check();
  await a.locator('#custom').click();
  await a.locator('#custom-minutes').fill('0.25');
  await Promise.all([a.waitForURL(/\/play\/[0-9]+$/), a.locator('#custom-time button[value="custom"]').click()]);
  await a.waitForFunction(() => document.getElementById('control').textContent === 'Time control 1/4+0');
  const quarter = a.url().split('/').pop();
  await a.goto(server.base + 'play', { waitUntil: 'load' });
  await a.evaluate(() => { document.getElementById('board-text').value = 'W\n20000 25000\nrnbqkbnr\npppppppp\n--------\n--------\n--------\n--------\nPPPPPPPP\nRNBQKBNR\n'; });
  await a.locator('#position summary').click();
  await Promise.all([a.waitForURL(/\/play\/[0-9]+$/), a.locator('button[value="file"]').click()]);
  await a.waitForFunction(() => document.getElementById('control').textContent === 'Time control white 20 s+0, black 25 s+0');
  const uneven = a.url().split('/').pop();
  await a.goto(server.base + 'play', { waitUntil: 'load' });
  const listed = await a.evaluate(() => Object.fromEntries([...document.querySelectorAll('.open-games li')].map((li) => [
    li.querySelector('a').getAttribute('href').split('/').pop(), li.querySelector('.control').textContent])));
  check(listed[quarter] === '1/4+0' && listed[uneven] === 'white 20 s+0, black 25 s+0', `the lobby lists ${JSON.stringify(listed)}`);
  log('time controls: 1/4+0 and "white 20 s+0, black 25 s+0", the same in the lobby and on the screen');

  // 5. A game between people waits for its second seat.
  const link = await startFromLobby(a, { opponent: 'person', side: 'white', minutes: '5' });
  await a.waitForFunction(() => document.getElementById('status').textContent === 'Waiting for an opponent to join: send them the invitation link.');
  check(await a.locator('#invite').isVisible(), 'the invitation is not shown');
  check((await a.locator('#invite-link').inputValue()) === link, `the invitation reads ${await a.locator('#invite-link').inputValue()}`);
  check((await square(a, 'e2').getAttribute('aria-disabled')) === 'true' && (await a.locator('#board .sq.target').count()) === 0,
    'moves are offered before the opponent has joined');
  const early = await act(a, 'move', { move: 'e2-e4' });
  check(early.status === 409 && (await state(a)).ply === 0, `a move was taken before the opponent joined: ${JSON.stringify(early)}`);
  await accessible(a, 'waiting');
  await b.goto(link, { waitUntil: 'load' });
  await b.locator('#join-name').fill('Bob');
  await b.locator('#join-button').click();
  await a.waitForFunction(() => document.getElementById('status').textContent === 'Your move.');
  log('a people game: no move before the second seat is taken; then "Your move."');

  // Moves enough to fill the list (the first legal move of each side in
  // turn, through each seat's own screen), with the screens following.
  await square(a, 'e2').click();
  await square(a, 'e4').click();
  await b.waitForSelector('#moves button.mv[data-ply="1"]');

  // 6. A premove: both squares filled, written like the list.
  await square(a, 'g1').click();
  await square(a, 'f3').click();
  await a.waitForFunction(() => document.getElementById('status').textContent.endsWith(' Premove: Nf3.'));
  const marks = await a.evaluate(() => {
    const bg = (sq) => getComputedStyle(document.querySelector(`#board .sq[data-square="${sq}"]`)).backgroundColor;
    return { g1: bg('g1'), f3: bg('f3'), h1: bg('h1'), e3: bg('e3'), classes: [...document.querySelectorAll('#board .sq.premove')].map((e) => e.dataset.square).sort() };
  });
  check(marks.classes.join() === 'f3,g1', `the premove marks ${marks.classes}`);
  // Each compared with a square of its colour that holds no mark.
  check(marks.g1 !== marks.e3 && marks.f3 !== marks.h1, `the premove's squares are not filled: ${JSON.stringify(marks)}`);
  await accessible(a, 'premove');
  await act(b, 'move', { move: 'd7-d5' });
  // The knight's premove is not a capture, and exd5 falls due: dropped.
  await a.waitForFunction(() => document.getElementById('status').textContent === 'Your move. You must capture.');
  for (let ply = 3; ply < 25; ply++) {
    const mover = ply % 2 === 1 ? a : b;
    const st = await state(mover);
    if (st.result || !st.legal.length) break;
    const r = await act(mover, 'move', { move: st.legal[0] });
    check(r.status === 200, `move ${ply}: ${JSON.stringify(r.body).slice(0, 200)}`);
  }
  const plies = (await state(a)).ply;
  await a.waitForSelector(`#moves button.mv[data-ply="${plies}"]`);
  await b.waitForSelector(`#moves button.mv[data-ply="${plies}"]`);

  // 2. The move list in each state of the panel.
  await listReadable(a, 'playing');
  await a.locator('.settings summary').click();
  await listReadable(a, 'settings open');
  await touchTargets(a, 'the game screen, settings open');
  await a.locator('#board-size').fill('40');
  await listReadable(a, 'a small board');
  await a.locator('#board-size').fill('100');
  await a.locator('.settings summary').click();

  // The replay: a move clicked, then the keys; one move marked, and no
  // button keeps the focus.
  await a.locator('#moves button.mv[data-ply="3"]').click();
  await a.keyboard.press('ArrowRight');
  const focus = await a.evaluate(() => ({ id: document.activeElement.id, cls: document.activeElement.className,
    current: [...document.querySelectorAll('#moves [aria-current="true"]')].map((e) => e.dataset.ply) }));
  check(focus.id === 'moves-scroll' && focus.current.join() === '4', `after a click and Right: focus on ${focus.id}.${focus.cls}, marked ${focus.current}`);
  await a.locator('#back-live').click();

  // The mute button: named by its action, pressed while muted.
  check((await a.locator('#mute').textContent()) === 'Mute', `the mute button reads ${await a.locator('#mute').textContent()}`);
  const pressed = await a.locator('#mute').getAttribute('aria-pressed');
  await a.locator('#mute').click();
  check((await a.locator('#mute').textContent()) === 'Mute' && (await a.locator('#mute').getAttribute('aria-pressed')) === String(pressed !== 'true'),
    'the mute button changed its name or not its state');
  await a.locator('#mute').click();

  // The end: the result box, no "Leave game"; a rematch offered and to be
  // answered.
  check(await a.locator('#leave').isVisible(), '"Leave game" is not offered during the game');
  await act(b, 'resign', {});
  await a.waitForSelector('#result:not([hidden])');
  check(await a.locator('#leave').isHidden(), '"Leave game" is offered after the end');
  await listReadable(a, 'the result');
  await a.locator('#rematch').click();
  await a.waitForFunction(() => document.getElementById('rematch-text').textContent === 'You offered a rematch; waiting for an answer.');
  await b.waitForSelector('#rematch-answer:not([hidden])');
  await listReadable(a, 'a rematch offered');
  await listReadable(b, 'a rematch to answer');
  await accessible(b, 'rematch-to-answer');

  // A 15-second clock warns at a third of its time: the computer's game,
  // the player's clock running from the second move.
  await a.goto(server.base + 'play', { waitUntil: 'load' });
  await a.locator('#opponent-computer').check();
  await a.locator('input[name="level"][value="2"]').check({ force: true });
  await a.locator('#side-white').check();
  await a.locator('#custom').click();
  await a.locator('#custom-minutes').fill('0.25');
  await Promise.all([a.waitForURL(/\/play\/[0-9]+$/), a.locator('#custom-time button[value="custom"]').click()]);
  await a.waitForFunction(() => document.getElementById('status').textContent.startsWith('Your move'));
  const first = (await state(a)).legal.find((m) => m === 'a2-a3') || (await state(a)).legal[0];
  await act(a, 'move', { move: first });
  await a.waitForFunction(() => { const st = document.getElementById('status').textContent; return st.startsWith('Your move') || st === 'Game over.'; }, null, { timeout: 20000 });
  if (!(await state(a)).result) {
    await a.waitForSelector('#bar-bottom .clock.low', { timeout: 20000 });
    const ms = Number(await a.locator('#bar-bottom .clock').getAttribute('data-ms'));
    check(ms > 3500, `the low-time warning came at ${ms} ms of a 15-second clock`);
    log(`a 15-second clock turns low at ${ms} ms`);
  }

  server.checkAlive();
  await ctxA.close();
  await ctxB.close();
}, async () => {
  if (browser) await browser.close().catch(() => {});
  if (server) await server.stop();
});
