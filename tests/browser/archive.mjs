// Finished games kept in the archive, in headless Chromium, through the
// real server: a game between two people is played to its end on the game
// screen, archived and let go (ANTICHESS_JOURNAL=1, the archive's default
// SQLite file in the data folder, ANTICHESS_RETIRE_DECIDED=1: let go a
// second after its result); then
//  - /play/NUMBER shows it in replay: the final position and the result,
//    no clock running, nothing to act on, and its move list stepped
//    through by click and by keys;
//  - /games lists it (names escaped) and links to its screen and its
//    classic page; the filter form and a player's page (any case of the
//    name) find it, and another player's page does not;
//  - the player's export downloads as a file with the game in it;
//  - axe finds nothing above minor on the replay, the list and the
//    player's page, light and dark.
//
// Usage: node archive.mjs SERVER_BINARY SOURCE_DIR ARTIFACTS_DIR
import fs from 'node:fs';
import path from 'node:path';
import { Server, axeFindings, check, httpGet, launchChromium, log, parseArgs, runTest, square } from './lib.mjs';

const args = parseArgs(process.argv);
const shotsDir = path.join(args.artifactsDir, 'archive');
let server = null;
let browser = null;
const WHITE = 'Ann <&> "A"';

const delay = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls cond (async) until it holds, at most ms.
async function until(cond, ms, what) {
  const deadline = Date.now() + ms;
  for (;;) {
    if (await cond()) return;
    check(Date.now() < deadline, `${what} within ${ms / 1000} s`);
    await delay(200);
  }
}

async function state(page, number) {
  return page.evaluate(async (n) => (await fetch(`/${n}/api/state`, { cache: 'no-store' })).json(), number);
}

async function act(page, number, what, body) {
  return page.evaluate(async ([n, w, b]) => {
    const r = await fetch(`/${n}/api/${w}`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(b) });
    return { status: r.status, body: await r.json() };
  }, [number, what, body]);
}

async function accessible(page, what) {
  for (const scheme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme: scheme });
    const { bad } = await axeFindings(page);
    check(bad.length === 0, `${what} (${scheme}): findings above minor: ${JSON.stringify(bad)}`);
    await page.screenshot({ path: path.join(shotsDir, `${what}-${scheme}.png`), fullPage: true, timeout: 15000 });
  }
  await page.emulateMedia({ colorScheme: 'light' });
}

// The piece on a square of the game screen, as its button names it.
async function pieceOn(page, sq) {
  return (await square(page, sq).getAttribute('aria-label')).replace(/, last move$/, '');
}

await runTest('archive', async () => {
  fs.mkdirSync(shotsDir, { recursive: true });
  process.env.ANTICHESS_JOURNAL = '1';
  process.env.ANTICHESS_RETIRE_DECIDED = '1';
  server = await Server.start(args.binary, args.sourceDir, args.artifactsDir, 'archive');
  browser = await launchChromium();
  const ctxA = await browser.newContext({ viewport: { width: 1280, height: 800 }, acceptDownloads: true });
  const ctxB = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const a = await ctxA.newPage();
  const b = await ctxB.newPage();

  // A game between people, played on the screen and resigned.
  await a.goto(server.base + 'play', { waitUntil: 'load' });
  await a.locator('#name').fill(WHITE);
  await a.locator('#opponent-person').check();
  await a.locator('#side-white').check();
  await Promise.all([a.waitForURL(/\/play\/[0-9]+$/), a.locator('button[name="minutes"][value="5"][data-increment="0"]').click()]);
  const number = a.url().split('/').pop();
  await b.goto(a.url(), { waitUntil: 'load' });
  await b.locator('#join-name').fill('Bob');
  await b.locator('#join-button').click();
  await a.waitForFunction(() => document.getElementById('status').textContent === 'Your move.');
  const moves = [[a, 'e2-e3'], [b, 'b7-b6'], [a, 'f1-a6'], [b, 'b8-a6']];
  for (const [who, move] of moves) {
    const r = await act(who, number, 'move', { move });
    check(r.status === 200, `the move ${move} was refused: ${JSON.stringify(r.body)}`);
  }
  const resigned = await act(a, number, 'resign', {});
  check(resigned.status === 200 && resigned.body.result.winner === 'black', `the resignation: ${JSON.stringify(resigned.body)}`);
  log(`game ${number}: four moves, white resigned`);

  // Archived and let go: its number answers from the archive.
  await until(async () => (await state(b, number)).archived === true, 60000,
    `game ${number} was not let go and served from the archive`);
  log(`game ${number} is served from the archive`);

  // The replay: final position, result, the move list to step through.
  await a.goto(`${server.base}play/${number}`, { waitUntil: 'load' });
  check((await a.locator('#game').getAttribute('data-archived')) === 'true', 'the screen is not in replay');
  await a.waitForFunction(() => document.querySelectorAll('#moves button.mv').length === 4);
  check((await a.locator('#result-text').textContent()) === 'Black wins by resignation', `the result reads ${await a.locator('#result-text').textContent()}`);
  check((await a.locator('#status').textContent()).startsWith('A finished game from the archive'), `the status reads ${await a.locator('#status').textContent()}`);
  check(await pieceOn(a, 'a6') === 'a6, black knight', `the final position: a6 holds ${await pieceOn(a, 'a6')}`);
  check((await a.locator('.clock.running').count()) === 0, 'a clock runs in the replay');
  for (const id of ['resign', 'abort', 'leave', 'rematch', 'join', 'invite', 'rename']) {
    check(!(await a.locator(`#${id}`).isVisible()), `#${id} is offered in the replay`);
  }
  check((await a.locator('#board .sq[aria-disabled="false"]').count()) === 0, 'the replay\'s board takes moves');
  const refused = await act(a, number, 'move', { move: 'a2-a3' });
  check(refused.status === 409 && /archive/.test(refused.body.error), `an action on the archived game: ${JSON.stringify(refused)}`);
  // Step: the first move clicked, then the keys.
  await a.locator('#moves button.mv[data-ply="1"]').click();
  await a.waitForFunction(() => !document.getElementById('review').hidden);
  check((await a.locator('#review-text').textContent()) === 'Showing the position after 1. e3.', `review: ${await a.locator('#review-text').textContent()}`);
  check(await pieceOn(a, 'e3') === 'e3, white pawn' && await pieceOn(a, 'f1') === 'f1, white bishop', 'the position after 1. e3');
  await a.keyboard.press('ArrowRight');
  await a.keyboard.press('ArrowRight');
  check((await a.locator('#review-text').textContent()) === 'Showing the position after 2. Ba6.', `review: ${await a.locator('#review-text').textContent()}`);
  check(await pieceOn(a, 'a6') === 'a6, white bishop', `after 2. Ba6 a6 holds ${await pieceOn(a, 'a6')}`);
  await a.keyboard.press('Home');
  check((await a.locator('#review-text').textContent()) === 'Showing the starting position.', 'Home');
  check(await pieceOn(a, 'e2') === 'e2, white pawn', 'the starting position');
  await a.keyboard.press('End');
  check(await a.locator('#review').isHidden(), 'End did not come back to the final position');
  check(await pieceOn(a, 'a6') === 'a6, black knight', 'the final position again');
  await accessible(a, 'replay');
  log('replay: the final position, the result, no clock, no action; moves stepped by click and keys');

  // The list: the game, its names escaped, its links.
  await a.goto(`${server.base}games`, { waitUntil: 'load' });
  const row = a.locator('table.games tbody tr', { has: a.locator(`a[href="/play/${number}"]`) });
  check((await row.count()) === 1, `/games does not list game ${number}`);
  const cells = await row.locator('td').allTextContents();
  check(cells[1] === WHITE && cells[2] === 'Bob' && cells[3] === '0-1' && cells[4] === 'resignation' && cells[5] === '5+0' && cells[6] === '4',
    `the row reads ${JSON.stringify(cells)}`);
  await accessible(a, 'games');
  await Promise.all([a.waitForURL(new RegExp(`/play/${number}$`)), row.locator(`a[href="/play/${number}"]`).click()]);
  await a.waitForFunction(() => document.querySelectorAll('#moves button.mv').length === 4);
  const classic = await httpGet(`${server.base}${number}/show`);
  check(classic.status === 200 && classic.body.includes('Black has won.'), `the classic page: ${classic.status}`);
  log('/games lists the game and links to its screen and classic page');

  // A player's page, by the form and by address, and its export.
  await a.goto(`${server.base}games`, { waitUntil: 'load' });
  await a.locator('#f-player').fill('BOB');
  await Promise.all([a.waitForURL(/player=BOB/), a.locator('form.filters button[type="submit"]').click()]);
  check((await a.locator('h1').textContent()) === 'Games of BOB', `the heading reads ${await a.locator('h1').textContent()}`);
  check((await a.locator(`a[href="/play/${number}"]`).count()) === 1, 'the player\'s page does not list the game');
  await accessible(a, 'player');
  const [download] = await Promise.all([a.waitForEvent('download'), a.locator('a[href^="/games.pgn"]').click()]);
  check(download.suggestedFilename() === 'antichess-games-BOB.pgn', `the file is named ${download.suggestedFilename()}`);
  const file = path.join(shotsDir, 'export.pgn');
  await download.saveAs(file);
  const pgn = fs.readFileSync(file, 'utf8');
  check(pgn.includes('[White "Ann <&> \\"A\\""]') && pgn.includes('[Black "Bob"]') && /1\. e3 b6 2\. Ba6 Nxa6 0-1/.test(pgn),
    `the export holds ${pgn}`);
  await a.goto(`${server.base}games?player=Nobody`, { waitUntil: 'load' });
  check((await a.locator(`a[href="/play/${number}"]`).count()) === 0, 'another player\'s page lists the game');
  log('a player\'s page finds the game in any case of the name; its export downloads as a file');

  server.checkAlive();
  await ctxA.close();
  await ctxB.close();
}, async () => {
  if (browser) await browser.close().catch(() => {});
  if (server) await server.stop();
});
