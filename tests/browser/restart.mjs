// A game screen goes on across restarts of the server, without a reload:
//  1. a lobby game against the computer with a rename, the computer's level
//     and clock changed (key, name, level and time records) and the
//     computer thinking when the server is killed: after the restart the
//     screen shows the computer's move and takes the player's next one;
//  2. the same once more, with the journal's version ceilings forged low so
//     that the game comes back at a version below the one the screen
//     holds: the screen asks for the whole state and goes on too.
// Screenshots are kept in ARTIFACTS_DIR/restart/.
//
// Usage: node restart.mjs SERVER_BINARY SOURCE_DIR ARTIFACTS_DIR
import fs from 'node:fs';
import path from 'node:path';
import { Server, check, launchChromium, log, parseArgs, runTest, square } from './lib.mjs';

const args = parseArgs(process.argv);
const shotsDir = path.join(args.artifactsDir, 'restart');
let server = null;
let browser = null;

async function shot(page, name) {
  const file = path.join(shotsDir, `${name}.png`);
  await page.screenshot({ path: file, fullPage: true, timeout: 15000 });
  log(`screenshot ${file}`);
}

// The server's state of the screen's game, asked from the page.
async function state(page) {
  return page.evaluate(async () => {
    const api = document.getElementById('game').dataset.api;
    return (await fetch(api + 'state', { cache: 'no-store' })).json();
  });
}

async function waitForStatus(page, text) {
  await page.waitForFunction((t) => document.getElementById('status').textContent.includes(t), text);
}

// The screen shows n moves and it is the player's move.
async function movesShown(page, n) {
  await page.waitForFunction((k) => document.querySelectorAll('#moves button.mv').length === k, n);
  await waitForStatus(page, 'Your move.');
}

// Clicks one of the moves the server allows (the first it lists); the
// move appears in the list with nothing refused.
async function move(page, plies) {
  const legal = (await state(page)).legal;
  check(legal.length > 0, 'no move is allowed');
  const [from, to] = legal[0].split(/[-x]/);
  await square(page, from).click();
  await square(page, to).click();
  await page.waitForFunction((k) => document.querySelectorAll('#moves button.mv').length >= k, plies);
  const notice = await page.locator('#notice').textContent();
  check(notice === '', `the move ${legal[0]} was refused: "${notice}"`);
}

// Kills the server while the computer thinks, and starts it again.
async function restartWhileThinking(page, change) {
  await waitForStatus(page, 'Computer is thinking');
  check((await state(page)).thinking, 'the server does not say the computer thinks');
  await server.restart(change);
}

await runTest('browser_restart', async () => {
  fs.rmSync(shotsDir, { recursive: true, force: true });
  fs.mkdirSync(shotsDir, { recursive: true });
  server = await Server.start(args.binary, args.sourceDir, args.artifactsDir, 'restart');
  browser = await launchChromium();
  const page = await (await browser.newContext({ viewport: { width: 1280, height: 800 } })).newPage();

  await page.goto(server.base + 'play', { waitUntil: 'load' });
  const form = page.locator('#new-game');
  await form.locator('input[name="name"]').fill('Ann');
  await Promise.all([page.waitForURL(/\/play\/[0-9]+$/), form.locator('button[value="3"][data-increment="0"]').click()]);
  await waitForStatus(page, 'Your move.');
  const number = page.url().replace(/^.*\//, '');
  // The screen is never loaded again from here on.
  await page.evaluate(() => { window.sameScreen = true; });

  // A new name, the strongest level, and a shorter clock for the computer
  // (so that it thinks about three seconds a move).
  await page.locator('details.settings summary').click();
  await page.locator('#rename-name').fill('Ann Lee');
  await page.locator('#rename button[type="submit"]').click();
  await page.waitForFunction(() => document.querySelector('#bar-bottom .who').textContent === 'Ann Lee (white) - you');
  await page.locator('#computer-level').selectOption('8');
  await page.waitForFunction(async () => {
    const api = document.getElementById('game').dataset.api;
    const s = await (await fetch(api + 'state', { cache: 'no-store' })).json();
    return s.players[1].computer.level === 8;
  });
  const set = await page.evaluate(async (n) => (await fetch(`/${n}/0/player/1/set_time?msecs=120000`, { cache: 'no-store' })).status, number);
  check(set === 200, `setting the computer's clock answered ${set}`);
  await page.waitForFunction(() => /^2:0\d$|^1:5\d$/.test(document.querySelector('#bar-top .clock').textContent));

  // 1. Killed while the computer thinks about its first move.
  await move(page, 1);
  const before = (await state(page)).version;
  await restartWhileThinking(page);
  await movesShown(page, 2);
  const after = await state(page);
  check(after.version > before, `the version went from ${before} to ${after.version} over the restart`);
  check(after.players[0].name === 'Ann Lee' && after.players[1].computer.level === 8, `the game came back changed: ${JSON.stringify(after.players)}`);
  await shot(page, 'after-restart');
  await move(page, 3);

  // 2. Killed again while the computer thinks; the game comes back below
  // the version the screen holds.
  const held = (await state(page)).version;
  await restartWhileThinking(page, (dir) => {
    const file = path.join(dir, 'games', `${number}.journal`);
    const text = fs.readFileSync(file, 'utf8');
    fs.writeFileSync(file, text.replace(/^(versions \S+ \S+ \S+) \d+$/gm, '$1 1'));
  });
  const lower = (await state(page)).version;
  check(lower < held, `the forged journal did not take the version back (${held}, then ${lower})`);
  await movesShown(page, 4);
  await move(page, 5);
  await shot(page, 'after-going-back');
  check(await page.evaluate(() => window.sameScreen === true), 'the screen was loaded again');
  server.checkAlive();
}, async () => {
  if (browser) await browser.close().catch(() => {});
  if (server) await server.stop();
});
