// Plays the site in a real headless Chromium, the way a person does:
//  1. from the welcome page, a game against the computer as white, moved by
//     clicking squares (select, then destination) until the computer has
//     answered several times; every image of every game page must load;
//  2. the game saved to a file through the save form and loaded back through
//     the welcome page's load form;
//  3. a game against a human started in one browser context and joined from
//     the incomplete-games page in a second one; both take turns.
// Every click is timed from the click to the fully loaded page, and the
// figures are reported. Only a hang fails the test: a page or image request
// that waits HANG_MS (15 s) or more for the server, unless it made the
// computer think (those are reported apart, and bounded by the click's own
// time limit).
//
// Usage: node play.mjs SERVER_BINARY SOURCE_DIR ARTIFACTS_DIR
import fs from 'node:fs';
import path from 'node:path';
import {
  Server, Timings, boardText, candidateMoves, check, checkImagesLoaded, clickAndLoad,
  launchChromium, log, parseArgs, readGamePage, runTest, shuffled, turnOf, winnerOf,
} from './lib.mjs';

const args = parseArgs(process.argv);
const timings = new Timings();
// A wait for the server this long is a hang, whatever the machine's load.
const HANG_MS = 15000;
let server = null;
let browser = null;
let shots = 0;

const INITIAL_RANK8 = 'rnbqkbnr';
const INITIAL_RANK1 = 'RNBQKBNR';

async function screenshot(page, name) {
  shots += 1;
  const file = path.join(args.artifactsDir, `${String(shots).padStart(2, '0')}-${name}.png`);
  await page.screenshot({ path: file, fullPage: true, timeout: 15000 });
  log(`screenshot ${file}`);
}

// Clicks, waits for the loaded page, records the time under `group`.
async function click(page, locator, group, label) {
  const t = await clickAndLoad(page, locator);
  timings.add(group, label, t);
  return t;
}

function rank(info, r) {
  return info.squares.slice((8 - r) * 8, (8 - r) * 8 + 8).map((s) => s.alt[1]).join('');
}

async function readChecked(page, what) {
  const info = await readGamePage(page);
  check(info.moveNumber !== null, `${what}: not a game page (title "${info.title}")\n${info.text.slice(0, 400)}`);
  check(info.squares.length === 64, `${what}: expected 64 board squares, found ${info.squares.length}`);
  return info;
}

function squareLink(page, sq) {
  return page.locator(`a[href$="square=${sq}"]`);
}

// Fills and sends the welcome page's form number `which` (0 new game, 1 load).
async function welcomeForm(page, which, fields, group, label) {
  await page.goto(server.base + 'welcome', { waitUntil: 'load', timeout: 15000 });
  check((await page.title()) === 'Antichess', `welcome page title is "${await page.title()}"`);
  const form = page.locator('form').nth(which);
  for (const [name, value] of Object.entries(fields)) {
    const field = form.locator(`[name="${name}"]`);
    if ((await field.evaluate((e) => e.tagName)) === 'SELECT') await field.selectOption(value);
    else await field.fill(value);
  }
  await click(page, form.locator('input[type="submit"]'), group, label);
}

// Makes one move for `player` on `page` by clicking a piece and then a
// destination, trying candidates until the server accepts one. Answers the
// page after the move and how many moves the opponent made meanwhile.
// `group` names the timing group; a destination click after which the
// computer has answered is recorded under `thinkGroup` instead.
async function playMove(page, player, group, thinkGroup, seed, what) {
  let info = await readChecked(page, what);
  const before = info.moveNumber;
  check(turnOf(info) === player, `${what}: expected ${player ? 'black' : 'white'} to move, headings: ${info.headings.join(' | ')}`);
  const links = info.squares.filter((s) => s.href);
  check(links.length === 64, `${what}: the player to move should see 64 square links, found ${links.length}`);
  check(links.every((s) => s.href.includes(`/${before}/board/select?player=${player}&square=${s.square}`)),
    `${what}: square links do not carry move number ${before} and player ${player}: ${links[0].href}`);
  check(info.hasMoveForm, `${what}: the move form is missing`);
  const candidates = shuffled(candidateMoves(info.squares, player), seed);
  check(candidates.length > 0, `${what}: no candidate move on\n${boardText(info.squares)}`);
  let selected = null;
  for (const [from, to] of candidates.slice(0, 10)) {
    if (selected && selected !== from) {
      await click(page, squareLink(page, selected), group, `deselect ${selected}`);
      info = await readChecked(page, what);
      check(info.messages.some((m) => m.includes('Deselected square at user request.')), `${what}: deselecting ${selected} gave no message`);
      selected = null;
    }
    if (!selected) {
      await click(page, squareLink(page, from), group, `select ${from}`);
      info = await readChecked(page, what);
      const sel = info.squares.find((s) => s.square === from);
      check(sel.alt[0] === '*' && /(^|\/)s[wb][wb][a-z]+\.gif$/.test(sel.src),
        `${what}: selected square ${from} is not marked (alt ${sel.alt}, src ${sel.src})`);
      check(info.squares.every((s) => s.href && s.href.includes(`board/dest?player=${player}&square=${s.square}`)),
        `${what}: after selecting, the squares should link to dest`);
      await checkImagesLoaded(page, `${what} (selected ${from})`);
      selected = from;
    }
    const t = await clickAndLoad(page, squareLink(page, to));
    info = await readChecked(page, what);
    if (info.moveNumber > before) {
      const replies = info.moveNumber - before - 1;
      timings.add(replies > 0 ? thinkGroup : group, `move ${from}-${to}`, t);
      log(`${what}: ${from}-${to} accepted (${t.ms.toFixed(0)} ms${replies ? ', opponent answered in the same request' : ''}); move number ${info.moveNumber}`);
      check(info.text.includes('Last move:'), `${what}: no "Last move:" after a move`);
      return { info, replies, move: `${from}-${to}` };
    }
    timings.add(group, `refused ${from}-${to}`, t);
    log(`${what}: ${from}-${to} refused`);
    check(info.messages.some((m) => m.includes('made an invalid move.')), `${what}: a refused move ${from}-${to} should leave "made an invalid move." (messages: ${info.messages.join(' / ')})`);
  }
  throw new Error(`${what}: none of the candidate moves was accepted on\n${boardText(info.squares)}`);
}

async function againstComputer() {
  const ctx = await browser.newContext({ viewport: { width: 900, height: 900 } });
  const page = await ctx.newPage();
  // The welcome page's help link leads to the help page.
  await page.goto(server.base + 'welcome', { waitUntil: 'load', timeout: 15000 });
  await click(page, page.locator('a', { hasText: 'Antichess Help Page' }), 'one browser', 'Antichess Help Page');
  const help = await page.evaluate(() => ({ type: document.contentType, text: document.body ? document.body.innerText : '' }));
  check(help.type === 'text/html' && /captur/i.test(help.text), `the help page did not load as HTML about the rules (${help.type}): ${help.text.slice(0, 200)}`);
  await welcomeForm(page, 0, { name: 'Alice', opponent: 'Computer', side: 'white', wtime: '600', btime: '6' }, 'one browser', 'Enter game');
  let info = await readChecked(page, 'new game');
  check(info.moveNumber === 0, `new game: move number ${info.moveNumber}, expected 0`);
  check(rank(info, 8) === INITIAL_RANK8 && rank(info, 1) === INITIAL_RANK1, `new game: not the starting position:\n${boardText(info.squares)}`);
  check(info.text.includes('Alice'), 'new game: the player name Alice is not on the page');
  await checkImagesLoaded(page, 'new game');
  await screenshot(page, 'computer-game-start');

  // Let the computer move by itself.
  const setForm = page.locator('form[action$="player/1/set"]');
  check(await setForm.count() === 1, 'the machine panel\'s "Can I move immediately?" form is missing');
  await setForm.locator('input[name="can_go"][value="y"]').check();
  await click(page, setForm.locator('input[type="submit"]'), 'one browser', 'Change Setting');
  info = await readChecked(page, 'after Change Setting');
  check(await page.locator('form[action$="player/1/set"] input[value="y"]').isChecked(), 'the Yes setting did not stick');

  // A refused move keeps the selection; a click on it again deselects.
  await click(page, squareLink(page, 'a1'), 'one browser', 'select a1');
  await click(page, squareLink(page, 'a3'), 'one browser', 'refused a1-a3');
  info = await readChecked(page, 'refused a1-a3');
  await checkImagesLoaded(page, 'a1 selected');
  await screenshot(page, 'computer-game-a1-selected-move-refused');
  check(info.moveNumber === 0, 'the blocked rook move a1-a3 was made');
  check(info.messages.some((m) => m.includes('Alice made an invalid move.')), `a refused move left no "Alice made an invalid move." (messages: ${info.messages.join(' / ')})`);
  check(info.squares.find((q) => q.square === 'a1').alt === '*R*', 'the selection should stay after a refused move');
  await click(page, squareLink(page, 'a1'), 'one browser', 'deselect a1');
  info = await readChecked(page, 'deselect a1');
  check(info.messages.some((m) => m.includes('Deselected square at user request.')), 'deselecting a1 gave no message');
  check(info.squares.every((q) => q.alt[0] === '_' && q.href.includes('board/select?')), 'after deselecting, no square should be selected');

  let computerMoves = 0;
  let myMoves = 0;
  while (computerMoves < 4 && winnerOf(info) === null && myMoves < 12) {
    const r = await playMove(page, 0, 'one browser', 'computer thinking', 7 + myMoves, `vs computer, move ${myMoves + 1}`);
    myMoves += 1;
    computerMoves += r.replies;
    info = r.info;
    await checkImagesLoaded(page, `vs computer after ${r.move}`);
    if (myMoves <= 2) await screenshot(page, `computer-game-move${myMoves}`);
  }
  log(`vs computer: ${myMoves} moves of mine, ${computerMoves} answers of the computer, winner ${winnerOf(info)}`);
  check(computerMoves >= 3 || winnerOf(info) !== null, `the computer answered only ${computerMoves} times`);
  await screenshot(page, 'computer-game-later');
  server.checkAlive();

  // Save through the save form.
  const saved = info;
  const saveForm = page.locator('form[action$="board/save"]');
  await saveForm.locator('input[name="file"]').fill('browser-save.brd');
  await click(page, saveForm.locator('input[type="submit"]'), 'one browser', 'Save Game');
  const file = path.join(server.dir, 'browser-save.brd');
  check(fs.existsSync(file), 'Save Game did not write browser-save.brd in the server\'s folder');
  const lines = fs.readFileSync(file, 'latin1').split('\n');
  check(/^[WB]$/.test(lines[0]) && /^-?\d+ -?\d+$/.test(lines[1]), `saved file header is wrong: ${JSON.stringify(lines.slice(0, 2))}`);
  const position = lines.slice(2, 10).join('\n') + '\n';
  const expected = boardText(saved.squares).replace(/_/g, '-');
  check(position === expected, `saved position differs from the page:\n${position}\nexpected\n${expected}`);
  fs.copyFileSync(file, path.join(args.artifactsDir, 'browser-save.brd'));

  // Load it back from the welcome page.
  await welcomeForm(page, 1, { load: 'browser-save.brd', name: 'Alice', opponent: 'Computer', side: 'white' }, 'one browser', 'Load game');
  info = await readChecked(page, 'loaded game');
  check(info.moveNumber === 0, `loaded game: move number ${info.moveNumber}, expected 0`);
  check(boardText(info.squares) === boardText(saved.squares), `loaded board differs from the saved one:\n${boardText(info.squares)}`);
  await checkImagesLoaded(page, 'loaded game');
  await screenshot(page, 'loaded-game');
  await ctx.close();
}

async function twoPlayers() {
  const ctxA = await browser.newContext({ viewport: { width: 900, height: 900 } });
  // The second player's browser runs no scripts at all: the pages need none.
  const ctxB = await browser.newContext({ viewport: { width: 900, height: 900 }, javaScriptEnabled: false });
  const a = await ctxA.newPage();
  const b = await ctxB.newPage();
  const group = 'two browsers';
  await welcomeForm(a, 0, { name: 'Anna', opponent: 'Human', side: 'white', wtime: '600', btime: '600' }, group, 'Enter game (A)');
  let ia = await readChecked(a, 'A new game');
  const gameNumber = /^https?:\/\/[^/]+\/(\d+)\//.exec(ia.squares[0].href || '')?.[1];
  check(gameNumber, `A new game: cannot read the game number from ${ia.squares[0].href}`);

  await b.goto(server.base + 'incomplete_games', { waitUntil: 'load', timeout: 15000 });
  const join = b.locator(`form[action*="/${gameNumber}/"]`);
  check(await join.count() === 1, `game ${gameNumber} is not offered on the incomplete-games page`);
  check((await b.content()).includes('Anna'), 'incomplete-games page does not name the opponent Anna');
  await join.locator('input[name="name"]').fill('Bert');
  await click(b, join.locator('input[type="submit"]'), group, 'Join this game (B)');
  let ib = await readChecked(b, 'B joined');
  check(ib.text.includes('Bert') && ib.text.includes('Anna'), 'B joined: both names should be on the page');
  check(ib.squares.every((s) => !s.href) && !ib.hasMoveForm, 'B joined: black should see no square links and no move form while white is to move');
  await b.goto(server.base + 'incomplete_games', { waitUntil: 'load', timeout: 15000 });
  check(await b.locator(`form[action*="/${gameNumber}/"]`).count() === 0, 'a joined game is still offered on the incomplete-games page');
  await b.goto(`${server.base}${gameNumber}/display?player=1`, { waitUntil: 'load', timeout: 15000 });

  const canMove = (p, n) => p.locator(`a[href$="display?player=${n}"]`, { hasText: 'Can I move yet?' });
  for (let round = 0; round < 3; round++) {
    // A (white) moves, B asks whether its turn has come and moves.
    const ra = await playMove(a, 0, group, group, 100 + round, `A round ${round + 1}`);
    ia = ra.info;
    if (winnerOf(ia) !== null) break;
    check(await canMove(b, 1).count() === 1, 'B: no "Can I move yet?" link while waiting');
    await click(b, canMove(b, 1), group, 'Can I move yet? (B)');
    ib = await readChecked(b, `B round ${round + 1}`);
    check(ib.moveNumber === ia.moveNumber, `B sees move number ${ib.moveNumber}, A ${ia.moveNumber}`);
    check(boardText(ib.squares) === boardText(ia.squares), 'A and B see different boards');
    const rb = await playMove(b, 1, group, group, 200 + round, `B round ${round + 1}`);
    ib = rb.info;
    await checkImagesLoaded(b, `B round ${round + 1}`);
    if (winnerOf(ib) !== null) break;
    check(await canMove(a, 0).count() === 1, 'A: no "Can I move yet?" link while waiting');
    await click(a, canMove(a, 0), group, 'Can I move yet? (A)');
    ia = await readChecked(a, `A round ${round + 2}`);
    check(boardText(ib.squares) === boardText(ia.squares), 'A and B see different boards');
    await checkImagesLoaded(a, `A round ${round + 1}`);
  }
  log(`two browsers: game ${gameNumber} at move ${ia.moveNumber}`);
  await screenshot(a, 'two-players-white');
  await screenshot(b, 'two-players-black');
  await ctxA.close();
  await ctxB.close();
}

await runTest('browser_play', async () => {
  for (const f of fs.readdirSync(args.artifactsDir)) {
    if (f.endsWith('.png')) fs.rmSync(path.join(args.artifactsDir, f));
  }
  server = await Server.start(args.binary, args.sourceDir, args.artifactsDir, 'play');
  browser = await launchChromium();
  await againstComputer();
  await twoPlayers();
  server.checkAlive();
  timings.report();
  for (const i of timings.items) {
    const d = i.detail;
    const more = d ? `  (browser ${d.navMs.toFixed(1)} ms; page: queued ${d.docQueue.toFixed(0)}, server ${d.docWait.toFixed(0)}, done at ${d.docEnd.toFixed(0)} ms; ${d.resources} images, ${d.fetched} fetched, longest image wait ${d.imgWait.toFixed(0)} ms, slowest ${d.slowest})` : '';
    log(`  ${i.group.padEnd(17)} ${i.ms.toFixed(1).padStart(8)} ms  ${i.label}${more}`);
  }
  // The hang check looks at the waits for the server: the page's own
  // request from the moment the browser starts it to the first byte of the
  // answer (waiting for a connection plus the server's time), and likewise
  // every image fetched for the page; drawing the page and its images does
  // not count. The limit only catches a server that stops answering: it is
  // generous so that a slow or busy machine never fails the test. Whether an
  // idle connection holds up others is tested exactly, without timing, by
  // the wire tests (tests/http); here the figures below report how long the
  // browser waited. Where the browser gave no timing, the wall time stands
  // in.
  const served = (i) => (i.detail ? Math.max(i.detail.docQueue + i.detail.docWait, i.detail.imgWait) : i.ms);
  const hung = timings.items.filter((i) => i.group !== 'computer thinking' && served(i) >= HANG_MS);
  check(hung.length === 0, `page or image requests waited ${HANG_MS / 1000} s or more for the server (a hang, not the computer thinking): ${hung.map((i) => `${i.label} ${served(i).toFixed(0)} ms`).join(', ')}`);
  for (const g of [...new Set(timings.items.map((i) => i.group))]) {
    const st = Timings.stats(timings.items.filter((i) => i.group === g).map(served));
    log(`wait for the server ${g}: median ${st.median.toFixed(1)} ms, max ${st.max.toFixed(1)} ms`);
  }
}, async () => {
  if (browser) await browser.close().catch(() => {});
  if (server) await server.stop();
});
