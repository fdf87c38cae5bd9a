// The game screen: reads the game's state from its JSON interface, keeps
// it current with waiting state requests, and sends the person's actions.
import { Board, readMove } from './board.js';

const main = document.getElementById('game');
const api = main.dataset.api;
const play = main.dataset.play;
const assets = new URL('.', import.meta.url).pathname;
const $ = (id) => document.getElementById(id);

let state = null;
let receivedAt = 0;
let flipped = null;     // null: follow the seat
let waiter = null;      // the waiting state request's AbortController
let announcedPly = -1;
let announcedResult = false;
let shownMoves = 0;     // moves in the move list

const board = new Board($('board'), assets, (from, to) => act('move', { move: `${from}-${to}` }));

function side(s) { return s === 'white' ? 'White' : 'Black'; }

function clockText(ms) {
  const total = Math.max(0, Math.ceil(ms / 1000));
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

function reasonText(r) {
  if (r.reason === 'no moves left') return `${side(r.winner)} wins: no moves left`;
  if (r.reason === 'time') return `${side(r.winner)} wins on time`;
  if (r.reason === 'resignation') return `${side(r.winner)} wins by resignation`;
  return `${side(r.winner)} wins`;
}

function announce(text) {
  $('announce').textContent = text;
}

let audio = null;
function beep() {
  if (!$('sound').checked) return;
  try {
    audio = audio || new AudioContext();
    const o = audio.createOscillator();
    const g = audio.createGain();
    o.frequency.value = 660;
    g.gain.setValueAtTime(0.15, audio.currentTime);
    g.gain.exponentialRampToValueAtTime(0.001, audio.currentTime + 0.12);
    o.connect(g).connect(audio.destination);
    o.start();
    o.stop(audio.currentTime + 0.13);
  } catch (e) { /* no sound available */ }
}

function renderClocks() {
  if (!state) return;
  for (const [bar, colour] of bars()) {
    const c = bar.querySelector('.clock');
    const ms = clockNow(colour);
    c.textContent = clockText(ms);
    c.setAttribute('aria-label', `${side(colour)}'s clock ${clockText(ms)}${state.clocks.running === colour ? ', running' : ''}`);
    c.classList.toggle('running', state.clocks.running === colour);
    c.classList.toggle('low', ms < 20000);
    c.dataset.ms = String(Math.round(ms));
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

function render() {
  const s = state;
  board.flip(viewSide() === 'black');
  board.set(s);
  for (const [bar, colour] of bars()) {
    const p = s.players[colour === 'white' ? 0 : 1];
    let who = `${p.name} (${colour})`;
    if (p.kind === 'computer') who = `Computer (${colour})`;
    if (!p.taken) who = `Free seat (${colour})`;
    if (s.seat === colour) who += ' - you';
    bar.querySelector('.who').textContent = who;
  }
  renderClocks();

  // Status line.
  const st = $('status');
  st.textContent = '';
  if (s.result) {
    st.textContent = 'Game over.';
  } else if (s.thinking) {
    const sp = document.createElement('span');
    sp.className = 'spin';
    sp.setAttribute('aria-hidden', 'true');
    st.append(sp, 'Computer is thinking...');
  } else if (s.seat === null) {
    st.textContent = `You are watching. ${side(s.to_move)} to move.`;
  } else if (s.seat === s.to_move) {
    st.textContent = s.legal.length ? 'Your move.' : 'You have no move.';
  } else {
    const other = s.players[s.to_move === 'white' ? 0 : 1];
    st.textContent = other.taken ? `Waiting for ${other.kind === 'computer' ? 'the computer' : other.name}...` : 'Waiting for an opponent to join...';
  }

  // The side that made the first move, from the side to move now (a game
  // loaded from a board may start with black).
  const firstBlack = (s.ply % 2 === 0) === (s.to_move === 'black');
  renderMoves(s.moves, firstBlack);

  // Result, invitation, joining, the seat's controls.
  $('result').hidden = !s.result;
  if (s.result) $('result-text').textContent = reasonText(s.result);
  $('rematch').hidden = !s.result || s.seat === null;
  const free = s.players.find((p) => !p.taken);
  $('invite').hidden = !(s.seat !== null && free && !s.result);
  if (!$('invite').hidden) $('invite-link').value = `${location.origin}${play}/${s.game}`;
  $('join').hidden = !(s.seat === null && free && !s.result);
  if (!$('join').hidden) $('join-button').textContent = `Join as ${free.side}`;
  $('resign').hidden = s.seat === null || !!s.result;
  $('leave').hidden = s.seat === null;
  $('rename').hidden = s.seat === null;
  const me = s.seat && s.players[s.seat === 'white' ? 0 : 1];
  if (me && document.activeElement !== $('rename-name')) $('rename-name').value = me.name;
  const computer = s.players.find((p) => p.kind === 'computer');
  $('computer-box').hidden = !computer || s.seat === null || !!s.result;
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

  // Spoken: new moves and the result.
  if (s.ply !== announcedPly) {
    if (announcedPly >= 0 && s.ply > announcedPly && s.moves.length) {
      // The side that moved last is the one not to move now.
      const who = s.to_move === 'white' ? 'Black' : 'White';
      const last = readMove(s.moves[s.moves.length - 1]);
      announce(`${who} played ${last.from} ${last.capture ? 'takes' : 'to'} ${last.to}`);
      beep();
    }
    announcedPly = s.ply;
  }
  if (s.result && !announcedResult) {
    announcedResult = true;
    setTimeout(() => announce(reasonText(s.result)), 50);
  }
}

// The move list, numbered by full moves: only the moves not shown yet are
// added, so a long game costs no more to follow than a short one.
function renderMoves(moves, firstBlack) {
  const ol = $('moves');
  if (moves.length < shownMoves) { ol.textContent = ''; shownMoves = 0; }
  if (moves.length === shownMoves) return;
  const before = ol.querySelector('.now');
  if (before) { before.className = ''; before.removeAttribute('aria-current'); }
  for (let k = shownMoves; k < moves.length; k++) {
    let li = ol.lastElementChild;
    if ((k + (firstBlack ? 1 : 0)) % 2 === 0 || !li) { li = document.createElement('li'); ol.appendChild(li); }
    const span = document.createElement('span');
    span.textContent = moves[k];
    if (k === moves.length - 1) { span.className = 'now'; span.setAttribute('aria-current', 'true'); }
    li.append(span, ' ');
  }
  shownMoves = moves.length;
  const box = ol.parentElement;
  box.scrollTop = box.scrollHeight;
}

// An answer to a waiting state request brings news only with a newer
// version; an action's answer may come with the same version as a state
// request made before it, and then it wins (it knows the seat just taken
// or left). An answer to a request that named a version holds only the
// moves after the first moves_from, which the screen has: they are
// appended. Answers false when the screen lacks moves the answer assumes
// (it must then ask for the whole state).
function take(s, fromWaiting = false) {
  if (state && s.game === state.game &&
      (s.version < state.version || (fromWaiting && s.version === state.version))) return true;
  const from = s.moves_from || 0;
  if (from > 0) {
    if (!state || s.game !== state.game || state.moves.length < from) return false;
    s.moves = state.moves.slice(0, from).concat(s.moves);
  }
  state = s;
  receivedAt = performance.now();
  render();
  return true;
}

async function act(what, body) {
  $('notice').textContent = '';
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
        if (!take(s, q !== '')) { whole = true; continue; }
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

function pause(ms, ctl) {
  return new Promise((res) => {
    const t = setTimeout(res, ms);
    ctl.signal.addEventListener('abort', () => { clearTimeout(t); res(); });
  });
}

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
$('leave').addEventListener('click', () => act('leave', {}));
$('join').addEventListener('submit', (e) => {
  e.preventDefault();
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
$('sound').checked = localStorage.getItem('antichess-sound') === 'on';
$('sound').addEventListener('change', () => localStorage.setItem('antichess-sound', $('sound').checked ? 'on' : 'off'));
$('rematch').addEventListener('click', () => {
  const f = $('rematch-form');
  const mine = state.seat === 'white' ? 0 : 1;
  const other = state.players[1 - mine];
  f.elements.name.value = state.players[mine].name;
  f.elements.opponent.value = other.kind === 'computer' ? 'computer' : 'person';
  f.elements.level.value = other.kind === 'computer' ? String(other.computer.level) : '1';
  f.elements.side.value = state.seat === 'white' ? 'black' : 'white';
  f.elements.custom.value = String(Math.max(1, Math.ceil(state.players[mine].start_ms / 60000)));
  f.submit();
});

setInterval(renderClocks, 200);
waitLoop(true);
