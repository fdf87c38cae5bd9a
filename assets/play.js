// The game screen: reads the game's state from its JSON interface, keeps
// it current with waiting state requests, and sends the person's actions.
// The move list replays the game: the board can show the position after
// any move while the game goes on. A finished game kept in the archive
// (data-archived) is read once and only stepped through: it never changes.
import { Board, applyMove, countPieces, readMove } from './board.js';

const main = document.getElementById('game');
const api = main.dataset.api;
const play = main.dataset.play;
const archived = main.dataset.archived === 'true';
const assets = new URL('.', import.meta.url).pathname;
const $ = (id) => document.getElementById(id);

let state = null;
let receivedAt = 0;
let flipped = null;     // null: follow the seat
let waiter = null;      // the waiting state request's AbortController
let announcedPly = -1;
let announcedResult = false;
let shownMoves = 0;     // moves in the move list
let shownFirstBlack = false;
let viewPly = null;     // null: the game as it is; else the position after that many moves
let positions = [];     // positions[k]: the board after k moves, from the start
let lowWarned = false;  // the low-time sound has sounded for this game
let seenLive = false;   // the screen has shown the game before

const board = new Board($('board'), assets, (from, to) => act('move', { move: `${from}-${to}` }));
board.onPremove = (from, to) => act('premove', { move: from ? `${from}-${to}` : '' });

function side(s) { return s === 'white' ? 'White' : 'Black'; }

function playerOf(colour) { return state.players[colour === 'white' ? 0 : 1]; }

// How a player is named in sentences: "Ann", "The computer".
function nameOf(colour) {
  const p = playerOf(colour);
  if (p.kind === 'computer') return 'The computer';
  if (!p.taken) return side(colour);
  return p.name;
}

// m:ss (h:mm:ss from an hour), and tenths of a second under ten seconds.
function clockText(ms) {
  if (ms < 10000) {
    const t = Math.floor(ms / 100);
    return `0:0${Math.floor(t / 10)}.${t % 10}`;
  }
  const total = Math.ceil(ms / 1000);
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = String(total % 60).padStart(2, '0');
  return h ? `${h}:${String(m).padStart(2, '0')}:${s}` : `${m}:${s}`;
}

function clockNow(colour) {
  if (!state) return 0;
  let ms = state.clocks[colour];
  if (state.clocks.running === colour) ms -= performance.now() - receivedAt;
  return Math.max(0, ms);
}

// A clock is low under ten seconds, or under a third of the side's
// starting time when that is less (5 s of a 15-second clock).
function lowLine(colour) {
  return Math.min(10000, playerOf(colour).start_ms / 3);
}

function reasonText(r) {
  if (r.reason === 'aborted') return 'Game aborted.';
  if (r.reason === 'no moves left') return `${side(r.winner)} wins: no moves left`;
  if (r.reason === 'time') return `${side(r.winner)} wins on time`;
  if (r.reason === 'resignation') return `${side(r.winner)} wins by resignation`;
  return `${side(r.winner)} wins`;
}

// The result as a sentence to be spoken: "Tess resigned. Ann wins."
function resultSpeech(r) {
  if (r.reason === 'aborted') return 'Game aborted.';
  const loser = r.winner === 'white' ? 'black' : 'white';
  const winner = nameOf(r.winner);
  if (r.reason === 'resignation') return `${nameOf(loser)} resigned. ${winner} wins.`;
  if (r.reason === 'time') return `${nameOf(loser)} ran out of time. ${winner} wins.`;
  if (r.reason === 'no moves left') return `${winner} has no moves left and wins.`;
  return `${winner} wins.`;
}

// A move asked for in advance, in algebraic notation like the move list's,
// read on the board as it is now: "Nf6", "exd5", "a5" (a capture when an
// opponent's piece stands on the square now).
function premoveSan(rows, text) {
  const m = readMove(text);
  const at = (sq) => rows[8 - Number(sq[1])][sq.charCodeAt(0) - 97];
  const piece = at(m.from);
  const target = at(m.to);
  const capture = target !== '.' && (target === target.toUpperCase()) !== (piece === piece.toUpperCase());
  const letter = piece.toUpperCase();
  if (letter === 'P') return `${capture ? `${m.from[0]}x` : ''}${m.to}`;
  return `${letter === '.' ? '' : letter}${capture ? 'x' : ''}${m.to}`;
}

// A move in algebraic notation as words: "Nxe4" -> "knight takes e4".
const PIECE_WORDS = { K: 'king', Q: 'queen', R: 'rook', B: 'bishop', N: 'knight' };
function spoken(san) {
  const m = /^([KQRBN]?)([a-h]?[1-8]?)(x?)([a-h][1-8])(?:=([KQRBN]))?$/.exec(san);
  if (!m) return san;
  const words = [];
  if (m[1]) words.push(PIECE_WORDS[m[1]]);
  if (m[2]) words.push(m[2]);
  if (m[3]) words.push('takes');
  words.push(m[4]);
  if (m[5]) words.push(`becomes a ${PIECE_WORDS[m[5]]}`);
  return words.join(' ');
}

function announce(text) {
  $('announce').textContent = text;
}

// ---------------------------------------------------------------- sound

// Four sounds made on the spot: a move, a capture, low time, the end.
let audio = null;
const SOUNDS = {
  move: [[520, 0, 0.07, 'triangle']],
  capture: [[330, 0, 0.09, 'square'], [220, 0.07, 0.12, 'square']],
  low: [[880, 0, 0.1, 'sine'], [880, 0.18, 0.1, 'sine']],
  end: [[523, 0, 0.16, 'triangle'], [659, 0.14, 0.16, 'triangle'], [784, 0.28, 0.3, 'triangle']],
};
function soundOn() { return localStorage.getItem('antichess-sound') !== 'off'; }
function sound(name) {
  if (!soundOn()) return;
  $('mute').dataset.played = name;
  try {
    audio = audio || new AudioContext();
    const t0 = audio.currentTime + 0.01;
    for (const [freq, at, len, type] of SOUNDS[name]) {
      const o = audio.createOscillator();
      const g = audio.createGain();
      o.type = type;
      o.frequency.value = freq;
      g.gain.setValueAtTime(0.0001, t0 + at);
      g.gain.exponentialRampToValueAtTime(0.18, t0 + at + 0.01);
      g.gain.exponentialRampToValueAtTime(0.0001, t0 + at + len);
      o.connect(g).connect(audio.destination);
      o.start(t0 + at);
      o.stop(t0 + at + len + 0.02);
    }
  } catch (e) { /* no sound available */ }
}
// The button names its action, "Mute"; pressed while the sounds are off.
function showMute() {
  $('mute').setAttribute('aria-pressed', String(!soundOn()));
}

// ---------------------------------------------------------------- clocks

function renderClocks() {
  if (!state) return;
  for (const [bar, colour] of bars()) {
    const c = bar.querySelector('.clock');
    const ms = clockNow(colour);
    const low = ms < lowLine(colour) && !state.result;
    c.textContent = clockText(ms);
    c.setAttribute('aria-label', `${side(colour)}'s clock ${clockText(ms)}${state.clocks.running === colour ? ', running' : ''}${low ? ', low' : ''}`);
    c.classList.toggle('running', state.clocks.running === colour);
    c.classList.toggle('low', low);
    c.dataset.ms = String(Math.round(ms));
    if (low && colour === state.seat && state.clocks.running === colour && ms > 0 && !lowWarned) {
      lowWarned = true;
      sound('low');
    }
  }
  // A clock at zero needs no asking: the waiting state request is answered
  // when the running clock runs out, and the server decides.
}

function bars() {
  const mine = viewSide();
  const other = mine === 'white' ? 'black' : 'white';
  return [[$('bar-top'), other], [$('bar-bottom'), mine]];
}

function viewSide() {
  const base = state && state.seat === 'black' ? 'black' : 'white';
  if (flipped === null) return base;
  return flipped ? (base === 'white' ? 'black' : 'white') : base;
}

// ---------------------------------------------------------------- replay

// The position after k moves, replayed from the start the state gives.
function positionAt(k) {
  if (!positions.length) positions = [state.start];
  for (let i = positions.length; i <= k; i++) positions.push(applyMove(positions[i - 1], state.moves[i - 1]));
  return positions[k];
}

// What the board shows: the game as it is, or a position of the replay.
function shown() {
  const s = state;
  if (viewPly === null) return s;
  const last = viewPly > 0 ? readMove(s.moves[viewPly - 1]) : null;
  return {
    board: positionAt(viewPly),
    legal: [],
    last: last && { from: last.from, to: last.to },
    to_move: (viewPly % 2 === 0) === !firstBlack(s) ? 'white' : 'black',
  };
}

function firstBlack(s) {
  // The side that made the first move, from the side to move now (a game
  // started from a position may start with black).
  return (s.ply % 2 === 0) === (s.to_move === 'black');
}

// Shows the position after k moves (k at or past the game's moves: the
// game as it is).
function view(k) {
  if (!state) return;
  k = Math.max(0, k);
  viewPly = k >= state.moves.length ? null : k;
  render();
  const now = $('moves').querySelector('[aria-current="true"]');
  if (now) now.scrollIntoView({ block: 'nearest' });
  else if (viewPly === 0) $('moves-scroll').scrollTop = 0;
}

// ---------------------------------------------------------------- render

function render() {
  const s = state;
  const seen = shown();
  board.flip(viewSide() === 'black');
  // On the opponent's turn in a lobby game, a move may be asked for in
  // advance; it shows until it is played or taken back.
  // A game between people waits for the second before anyone moves.
  const opponent = s.seat !== null && playerOf(s.seat === 'white' ? 'black' : 'white');
  const awaiting = s.live && !s.result && opponent && opponent.kind === 'person' && !opponent.taken;
  const early = viewPly === null && s.live && s.seat !== null && !s.result &&
    s.seat !== s.to_move && playerOf(s.seat).taken && !awaiting;
  board.set(early ? { ...seen, premoveSide: s.seat, premove: s.premove } : seen);
  const counts = countPieces(seen.board);
  for (const [bar, colour] of bars()) {
    const p = playerOf(colour);
    let who = `${p.name} (${colour})`;
    if (p.kind === 'computer') who = `Computer (${colour})`;
    if (!p.taken) who = `Free seat (${colour})`;
    if (s.seat === colour) who += ' - you';
    bar.querySelector('.who').textContent = who;
    const n = counts[colour];
    bar.querySelector('.count').textContent = `${n} ${n === 1 ? 'piece' : 'pieces'} left`;
  }
  renderClocks();

  // Status line.
  const st = $('status');
  st.textContent = '';
  if (archived) {
    st.textContent = s.result ? 'A finished game from the archive: step through its moves below.'
      : 'A game left unfinished, from the archive: step through its moves below.';
  } else if (s.result) {
    st.textContent = 'Game over.';
  } else if (s.thinking) {
    const sp = document.createElement('span');
    sp.className = 'spin';
    sp.setAttribute('aria-hidden', 'true');
    st.append(sp, 'Computer is thinking...');
  } else if (s.seat === null) {
    st.textContent = `You are watching. ${side(s.to_move)} to move.`;
  } else if (awaiting) {
    st.textContent = 'Waiting for an opponent to join: send them the invitation link.';
  } else if (s.seat === s.to_move) {
    if (!s.legal.length) st.textContent = 'You have no move.';
    else if (s.legal.every((m) => readMove(m).capture)) st.textContent = 'Your move. You must capture.';
    else st.textContent = 'Your move.';
  } else {
    const other = playerOf(s.to_move);
    st.textContent = other.taken ? `Waiting for ${other.kind === 'computer' ? 'the computer' : other.name}...` : 'Waiting for an opponent to join...';
  }
  if (!s.result && s.premove) st.textContent += ` Premove: ${premoveSan(s.board, s.premove)}.`;
  // The time control in the lobby's words, both sides' when they differ.
  $('control').textContent = s.live && s.control ? `Time control ${s.control}` : '';

  renderMoves(s);
  $('review').hidden = viewPly === null;
  if (viewPly !== null) {
    $('review-text').textContent = viewPly === 0 ? 'Showing the starting position.' : `Showing the position after ${moveName(viewPly - 1)}.`;
    $('back-live').textContent = s.result || archived ? 'Back to the final position' : 'Back to the game';
  }
  main.classList.toggle('reviewing', viewPly !== null);

  // Result, invitation, joining, the seat's controls.
  $('result').hidden = !s.result;
  if (s.result) $('result-text').textContent = reasonText(s.result);
  // Between two people a rematch is offered and answered here; against
  // the computer the lobby's form starts it.
  const offer = s.rematch_offer;
  const theirs = !!s.result && s.seat !== null && offer !== null && offer !== s.seat;
  $('rematch').hidden = archived || !s.result || s.seat === null || theirs || offer === s.seat || s.next_game !== null;
  $('rematch-answer').hidden = !theirs;
  let about = '';
  if (theirs) about = `${playerOf(offer).name} offers a rematch.`;
  else if (s.seat !== null && offer === s.seat) about = 'You offered a rematch; waiting for an answer.';
  else if (s.seat !== null && s.rematch_declined) about = 'The rematch was declined.';
  else if (s.next_game !== null) about = 'The rematch has started.';
  $('rematch-text').textContent = about;
  $('rematch-text').hidden = !about;
  if (s.next_game !== null && s.seat !== null) goToRematch(s.next_game);
  const free = s.players.find((p) => !p.taken);
  $('invite').hidden = archived || !(s.seat !== null && free && !s.result);
  if (!$('invite').hidden) $('invite-link').value = `${location.origin}${play}/${s.game}`;
  $('join').hidden = archived || !(s.seat === null && free && !s.result);
  if (!$('join').hidden) $('join-button').textContent = `Join as ${free.side}`;
  $('abort').hidden = archived || !s.can_abort;
  $('resign').hidden = archived || s.seat === null || !!s.result || !!s.can_abort;
  $('leave').hidden = archived || s.seat === null || !!s.result;
  $('rename').hidden = archived || s.seat === null;
  const me = s.seat && playerOf(s.seat);
  if (me && document.activeElement !== $('rename-name')) $('rename-name').value = me.name;
  const computer = s.players.find((p) => p.kind === 'computer');
  $('computer-box').hidden = archived || !computer || s.seat === null || !!s.result;
  if (computer) $('computer-moves').checked = computer.computer.moves_by_itself;
  $('level-box').hidden = $('computer-box').hidden;
  if (computer && document.activeElement !== $('computer-level')) $('computer-level').value = String(computer.computer.level);

  const msgs = $('messages');
  msgs.textContent = '';
  for (const m of s.messages) {
    const li = document.createElement('li');
    li.textContent = m;
    msgs.appendChild(li);
  }

  // Spoken and heard: new moves and the result.
  if (s.ply !== announcedPly) {
    if (announcedPly >= 0 && s.ply > announcedPly && s.moves.length) {
      // The side that moved last is the one not to move now.
      const mover = s.to_move === 'white' ? 'black' : 'white';
      const k = s.moves.length - 1;
      announce(`${nameOf(mover)} played ${spoken(s.san[k])}.`);
      if (!s.result) sound(readMove(s.moves[k]).capture ? 'capture' : 'move');
    }
    announcedPly = s.ply;
  }
  if (s.result && !announcedResult) {
    announcedResult = true;
    setTimeout(() => announce(resultSpeech(s.result)), 50);
    // A screen opened on a finished game plays nothing.
    if (seenLive) sound('end');
  }
  seenLive = true;
  // The bars and the panel have their content now: the board's space too.
  layout();
}

// "12. Nf3" or "12... Nc6": move k (from 0) with its number.
function moveName(k) {
  const fb = shownFirstBlack ? 1 : 0;
  const n = Math.floor((k + fb) / 2) + 1;
  const white = (k + fb) % 2 === 0;
  return `${n}${white ? '.' : '...'} ${state.san[k]}`;
}

// The move list, grouped by move number: only the moves not shown yet are
// added, so a long game costs no more to follow than a short one.
function renderMoves(s) {
  const ol = $('moves');
  const fb = firstBlack(s);
  if (s.moves.length < shownMoves || fb !== shownFirstBlack) { ol.textContent = ''; shownMoves = 0; }
  shownFirstBlack = fb;
  const added = s.moves.length > shownMoves;
  for (let k = shownMoves; k < s.moves.length; k++) {
    const white = (k + (fb ? 1 : 0)) % 2 === 0;
    let li = ol.lastElementChild;
    if (white || !li) {
      li = document.createElement('li');
      const num = document.createElement('span');
      num.className = 'num';
      num.textContent = `${Math.floor((k + (fb ? 1 : 0)) / 2) + 1}.`;
      li.appendChild(num);
      if (!white) {
        // The game began with black: "1... e5".
        num.textContent = '1\u2026';
        const gap = document.createElement('span');
        gap.className = 'mv gap';
        gap.setAttribute('aria-hidden', 'true');
        li.appendChild(gap);
      }
      ol.appendChild(li);
    }
    const b = document.createElement('button');
    b.type = 'button';
    b.className = 'mv';
    b.tabIndex = -1;
    b.dataset.ply = String(k + 1);
    b.textContent = s.san[k];
    b.setAttribute('aria-label', `${white ? 'White' : 'Black'}: ${s.san[k]}`);
    li.appendChild(b);
  }
  shownMoves = s.moves.length;
  // The move shown: the last one, or the one under review.
  const current = viewPly === null ? s.moves.length : viewPly;
  const before = ol.querySelector('[aria-current="true"]');
  const now = current > 0 ? ol.querySelector(`button[data-ply="${current}"]`) : null;
  if (before !== now) {
    if (before) before.removeAttribute('aria-current');
    if (now) now.setAttribute('aria-current', 'true');
  }
  // New moves scroll into view, unless an earlier position is shown.
  if (added && viewPly === null) $('moves-scroll').scrollTop = $('moves-scroll').scrollHeight;
}

// ---------------------------------------------------------------- layout

// The board takes the space there is: the window's height less the header
// and the two clock bars, and the width beside the panel (or the whole
// width on a narrow screen), times the chosen size, but never squares
// under 44 px where the width allows them.
function boardFraction() {
  const v = Number(localStorage.getItem('antichess-board-size'));
  return v >= 40 && v <= 100 ? v : 100;
}

function layout() {
  const narrow = matchMedia('(max-width: 760px)').matches;
  const width = document.documentElement.clientWidth;
  const header = document.querySelector('header.site').offsetHeight;
  const barH = $('bar-top').offsetHeight + $('bar-bottom').offsetHeight;
  const pad = narrow ? 16 : 32;
  const availW = narrow ? width - 12 : width - $('panel').offsetWidth - 20 - pad - 4;
  const availH = window.innerHeight - header - barH - pad - 8;
  const floor = Math.min(availW, 8 * 44 + 4);
  let size = Math.min(availW, Math.max(availH, floor));
  size = Math.max(floor, Math.floor((size * boardFraction()) / 100));
  size = Math.max(160, Math.floor(size / 8) * 8 + 4);
  main.style.setProperty('--board', `${size}px`);
  layoutPanel();
}

// Beside the board, the panel is as tall as the board with its clocks, and
// the move list takes what the rest leaves.
// A panel holding more (the result, a rematch, the settings) grows longer
// instead: the list keeps its rows, scrolled to the newest move.
function layoutPanel() {
  const narrow = matchMedia('(max-width: 760px)').matches;
  $('panel').style.minHeight = narrow ? '' : `${$('board-area').offsetHeight}px`;
  if (viewPly === null) $('moves-scroll').scrollTop = $('moves-scroll').scrollHeight;
}

// ---------------------------------------------------------------- state

// An answer to a waiting state request brings news only with a newer
// version; an action's answer may come with the same version as a state
// request made before it, and then it wins (it knows the seat just taken
// or left). An answer to a request that named a version holds only the
// moves after the first moves_from, which the screen has: they are
// appended. Answers false when the screen lacks moves the answer assumes,
// or when the answer is older than what the screen shows (an answer
// overtaken by another, or a game that went back): it must then ask for
// the whole state, whose answer (whole) is taken as it is.
function take(s, fromWaiting = false, whole = false) {
  if (state && s.game === state.game && !whole) {
    if (s.version < state.version) return false;
    if (fromWaiting && s.version === state.version) return true;
  }
  const from = s.moves_from || 0;
  s.san = s.san || s.moves;
  if (from > 0) {
    if (!state || s.game !== state.game || state.moves.length < from) return false;
    s.moves = state.moves.slice(0, from).concat(s.moves);
    s.san = state.san.slice(0, from).concat(s.san);
  }
  if (!state || s.game !== state.game || s.moves.length < positions.length - 1) positions = [];
  if (!state || s.game !== state.game) lowWarned = false;
  if (viewPly !== null && viewPly >= s.moves.length) viewPly = null;
  state = s;
  receivedAt = performance.now();
  render();
  return true;
}

async function act(what, body) {
  $('notice').textContent = '';
  if (archived) {
    $('notice').textContent = 'This game is kept in the archive: it can be looked at, not changed.';
    return null;
  }
  if (state) body.version = state.version;
  let r;
  try {
    r = await fetch(api + what, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
      cache: 'no-store',
    });
  } catch (e) {
    $('notice').textContent = 'The server could not be reached; try again.';
    return null;
  }
  const data = await r.json().catch(() => ({ error: `The server answered ${r.status}.` }));
  if (!r.ok) {
    $('notice').textContent = data.error || `The server answered ${r.status}.`;
    if (data.state && !take(data.state)) restartWaiting(true);
    return null;
  }
  const whole = take(data);
  // A seat taken or left: state requests made before speak for the old one.
  if (!whole) restartWaiting(true);
  else if (what === 'join' || what === 'leave') restartWaiting(false);
  return data;
}

function restartWaiting(now) {
  if (waiter) waiter.abort();
  waitLoop(now);
}

// Pauses between state requests: after an error, or an answer that came
// soon without news (the server had no reason to hold it), the next
// request waits, each time twice as long up to the last; news resets them.
const PAUSE_FIRST_MS = 250;
const PAUSE_LAST_MS = 8000;
// An answer held at least this long was a real wait: no pause after it.
const HELD_MS = 5000;

async function waitLoop(now) {
  const ctl = new AbortController();
  waiter = ctl;
  let whole = now;
  let delay = 0;
  const rest = async () => {
    delay = delay ? Math.min(2 * delay, PAUSE_LAST_MS) : PAUSE_FIRST_MS;
    await pause(delay, ctl);
  };
  while (waiter === ctl) {
    try {
      const q = state && !whole ? `?since=${state.version}` : '';
      whole = false;
      const asked = performance.now();
      const r = await fetch(api + 'state' + q, { cache: 'no-store', signal: ctl.signal });
      if (r.ok) {
        const s = await r.json();
        if (waiter !== ctl) return;
        const before = state ? state.version : -1;
        if (!take(s, q !== '', q === '')) { whole = true; continue; }
        if (state.version !== before) delay = 0;
        else if (performance.now() - asked >= HELD_MS) delay = 0;
        else await rest();
      } else {
        await rest();
      }
    } catch (e) {
      if (ctl.signal.aborted) return;
      await rest();
    }
  }
}

// A game from the archive is read once: it never changes. An answer that
// does not come (the archive out of reach) is asked for again, a little
// later each time.
async function loadOnce() {
  for (let delay = PAUSE_FIRST_MS; ; delay = Math.min(2 * delay, PAUSE_LAST_MS)) {
    try {
      const r = await fetch(api + 'state', { cache: 'no-store' });
      if (r.ok) {
        take(await r.json(), false, true);
        $('notice').textContent = '';
        return;
      }
      const data = await r.json().catch(() => ({}));
      $('notice').textContent = data.error || `The server answered ${r.status}.`;
    } catch (e) {
      $('notice').textContent = 'The server could not be reached; trying again.';
    }
    await new Promise((res) => setTimeout(res, delay));
  }
}

function pause(ms, ctl) {
  return new Promise((res) => {
    const t = setTimeout(res, ms);
    ctl.signal.addEventListener('abort', () => { clearTimeout(t); res(); });
  });
}

// ---------------------------------------------------------------- controls

$('flip').addEventListener('click', () => {
  const base = state && state.seat === 'black' ? 'black' : 'white';
  flipped = viewSide() === base;
  $('flip').setAttribute('aria-pressed', String(flipped));
  render();
});
$('resign').addEventListener('click', () => $('confirm-resign').showModal());
$('confirm-resign').addEventListener('close', () => {
  if ($('confirm-resign').returnValue === 'yes') act('resign', {});
});
$('abort').addEventListener('click', () => act('abort', {}));
$('leave').addEventListener('click', () => $('confirm-leave').showModal());
$('confirm-leave').addEventListener('close', () => {
  if ($('confirm-leave').returnValue === 'yes') act('leave', {});
});
$('join').addEventListener('submit', (e) => {
  e.preventDefault();
  localStorage.setItem('antichess-name', $('join-name').value);
  act('join', { name: $('join-name').value });
});
$('rename').addEventListener('submit', (e) => {
  e.preventDefault();
  act('name', { name: $('rename-name').value });
});
$('computer-moves').addEventListener('change', () => act('computer', { moves_by_itself: $('computer-moves').checked }));
$('computer-level').addEventListener('change', () => act('computer', { level: Number($('computer-level').value) }));
$('copy-invite').addEventListener('click', async () => {
  $('invite-link').select();
  try { await navigator.clipboard.writeText($('invite-link').value); announce('Link copied.'); } catch (e) { document.execCommand && document.execCommand('copy'); }
});
$('mute').addEventListener('click', () => {
  localStorage.setItem('antichess-sound', soundOn() ? 'off' : 'on');
  showMute();
});
// Moves to the rematch once made. A state request of this game first: its
// answer carries this seat's key of the new game, in case the answer that
// told of it did not.
let movingTo = null;
function goToRematch(number) {
  if (movingTo !== null) return;
  movingTo = number;
  fetch(api + 'state', { cache: 'no-store' }).catch(() => null)
    .then(() => location.assign(`${play}/${number}`));
}
$('rematch-accept').addEventListener('click', () => act('rematch', {}));
$('rematch-decline').addEventListener('click', () => act('decline_rematch', {}));
$('rematch').addEventListener('click', () => {
  if (state.live && state.players.every((p) => p.kind === 'person' && p.taken)) {
    act('rematch', {});
    return;
  }
  const f = $('rematch-form');
  const mine = state.seat === 'white' ? 0 : 1;
  const other = state.players[1 - mine];
  f.elements.name.value = state.players[mine].name;
  f.elements.opponent.value = other.kind === 'computer' ? 'computer' : 'person';
  f.elements.level.value = other.kind === 'computer' ? String(other.computer.level) : '1';
  f.elements.side.value = state.seat === 'white' ? 'black' : 'white';
  f.elements.custom.value = String(Math.max(1, Math.ceil(state.players[mine].start_ms / 60000)));
  f.elements.increment.value = String((state.increment_ms || 0) / 1000);
  f.submit();
});

// The move list: a click on a move, or the keys, show its position.
$('moves').addEventListener('click', (e) => {
  const b = e.target.closest('button.mv');
  if (!b) return;
  // The list itself takes the keys from here: the move clicked keeps no
  // focus ring beside the one shown.
  $('moves-scroll').focus({ preventScroll: true });
  view(Number(b.dataset.ply));
});
$('moves-scroll').addEventListener('keydown', (e) => {
  if (!state) return;
  const at = viewPly === null ? state.moves.length : viewPly;
  const to = { ArrowLeft: at - 1, ArrowRight: at + 1, Home: 0, End: state.moves.length }[e.key];
  if (to === undefined) return;
  e.preventDefault();
  view(to);
});
$('back-live').addEventListener('click', () => { view(Infinity); $('moves-scroll').focus(); });

const size = $('board-size');
size.value = String(boardFraction());
size.addEventListener('input', () => {
  localStorage.setItem('antichess-board-size', size.value);
  layout();
});
window.addEventListener('resize', layout);
document.querySelector('details.settings').addEventListener('toggle', layoutPanel);
if (localStorage.getItem('antichess-name') && !$('join-name').dataset.edited) $('join-name').value = localStorage.getItem('antichess-name');

showMute();
layout();
if (archived) {
  loadOnce();
} else {
  setInterval(renderClocks, 100);
  waitLoop(true);
}
