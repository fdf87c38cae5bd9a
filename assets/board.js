// A chess board of 64 buttons: each named by its square and piece
// ("e2, white pawn"), arrow keys move the focus square, Enter or Space (or a
// click, or a tap) selects a piece and then its destination, and a piece
// can be dragged with a mouse, pen or finger.
const NAMES = { p: 'pawn', n: 'knight', b: 'bishop', r: 'rook', q: 'queen', k: 'king' };
const FILES = 'abcdefgh';

export function squareName(x, y) { return FILES[x] + String(y + 1); }

// A move as the server writes it, "e2-e4" or "e4xd5" (a capture), read in
// one place: its squares and whether it captures.
export function readMove(text) {
  return { from: text.slice(0, 2), to: text.slice(3, 5), capture: text[2] === 'x' };
}

// The board (8 texts, rank 8 first, as the state gives it) after the move
// `text`: the piece goes, whatever stood there is taken, and a pawn that
// reaches either end rank becomes a queen of its colour (the rules').
export function applyMove(rows, text) {
  const m = readMove(text);
  const b = rows.map((r) => r.split(''));
  const fx = FILES.indexOf(m.from[0]), fy = 8 - Number(m.from[1]);
  const tx = FILES.indexOf(m.to[0]), ty = 8 - Number(m.to[1]);
  if (fx < 0 || tx < 0 || !(fy >= 0 && fy < 8) || !(ty >= 0 && ty < 8)) return rows;
  let piece = b[fy][fx];
  b[fy][fx] = '.';
  if ((piece === 'P' || piece === 'p') && (ty === 0 || ty === 7)) piece = piece === 'P' ? 'Q' : 'q';
  b[ty][tx] = piece;
  return b.map((r) => r.join(''));
}

// Pieces of each colour on a board.
export function countPieces(rows) {
  let white = 0, black = 0;
  for (const r of rows) {
    for (const c of r) {
      if (c === '.') continue;
      if (c === c.toUpperCase()) white++; else black++;
    }
  }
  return { white, black };
}

export class Board {
  // el: the container; assets: the base of the piece images;
  // onMove(from, to): a move the person asks for.
  constructor(el, assets, onMove) {
    this.el = el;
    this.assets = assets;
    this.onMove = onMove;
    this.flipped = false;
    this.position = Array(8).fill('........');
    this.legal = [];          // ["e2-e4", ...] as the server gives them
    this.last = null;         // { from, to }
    this.selected = null;
    this.focus = 'e2';
    this.interactive = false;
    this.mustFrom = new Set();  // squares whose piece must capture
    this.premoveSide = null;  // the side a move may be asked for in advance
    this.premove = null;      // { from, to } asked for, or null
    this.onPremove = null;    // (from, to) sets it, (null) takes it back
    this.buttons = new Map();
    this.build();
  }

  build() {
    this.el.textContent = '';
    this.buttons.clear();
    for (let row = 0; row < 8; row++) {
      for (let col = 0; col < 8; col++) {
        const b = document.createElement('button');
        b.type = 'button';
        b.className = 'sq';
        b.addEventListener('click', (e) => this.clicked(e, b.dataset.square));
        b.addEventListener('keydown', (e) => this.key(e, b.dataset.square));
        b.addEventListener('contextmenu', (e) => {
          if (!this.premoveSide) return;
          e.preventDefault();
          this.selected = null;
          this.render();
          if (this.premove && this.onPremove) this.onPremove(null);
        });
        b.addEventListener('pointerdown', (e) => this.dragStart(e, b.dataset.square));
        b.addEventListener('focus', () => { this.focus = b.dataset.square; this.roving(); });
        this.el.appendChild(b);
      }
    }
    // Coordinates sit in a layer over the squares, out of the buttons'
    // names (each square's name says its square already).
    this.coords = document.createElement('div');
    this.coords.className = 'coords';
    this.coords.setAttribute('aria-hidden', 'true');
    for (let i = 0; i < 64; i++) this.coords.appendChild(document.createElement('span'));
    this.el.appendChild(this.coords);
    this.render();
  }

  // Square at screen cell (col, row) from the top left.
  cellSquare(col, row) {
    const x = this.flipped ? 7 - col : col;
    const y = this.flipped ? row : 7 - row;
    return squareName(x, y);
  }

  pieceAt(square) {
    const x = FILES.indexOf(square[0]);
    const y = Number(square[1]) - 1;
    const c = this.position[7 - y][x];
    return c === '.' ? null : c;
  }

  movesFrom(square) { return this.legal.map(readMove).filter((m) => m.from === square); }

  render() {
    const kids = this.el.children;
    this.buttons.clear();
    for (let row = 0; row < 8; row++) {
      for (let col = 0; col < 8; col++) {
        const b = kids[row * 8 + col];
        const sq = this.cellSquare(col, row);
        const x = FILES.indexOf(sq[0]);
        const y = Number(sq[1]) - 1;
        b.dataset.square = sq;
        this.buttons.set(sq, b);
        const piece = this.pieceAt(sq);
        const light = (x + y) % 2 === 1;
        const targets = this.selected ? this.movesFrom(this.selected) : [];
        const target = targets.find((m) => m.to === sq);
        const must = this.mustFrom.has(sq);
        const cls = ['sq', light ? 'l' : 'd'];
        if (must) cls.push('must');
        if (this.last && (this.last.from === sq || this.last.to === sq)) cls.push('last');
        const pre = this.premove && (this.premove.from === sq || this.premove.to === sq);
        if (pre) cls.push('premove');
        if (this.selected === sq) cls.push('sel');
        if (target) cls.push('target', target.capture ? 'capture' : 'quiet');
        b.className = cls.join(' ');
        b.style.backgroundImage = piece
          ? `url("${this.assets}piece-${piece === piece.toUpperCase() ? 'w' : 'b'}${piece.toLowerCase()}.svg")` : '';
        let label = sq + ', ' + (piece ? (piece === piece.toUpperCase() ? 'white ' : 'black ') + NAMES[piece.toLowerCase()] : 'empty');
        if (must) label += ', must capture';
        if (this.selected === sq) label += ', selected';
        if (target) label += target.capture ? ', capture here' : ', move here';
        if (this.last && this.last.to === sq) label += ', last move';
        if (pre) label += ', premove';
        b.setAttribute('aria-label', label);
        b.setAttribute('aria-pressed', this.selected === sq ? 'true' : 'false');
        b.setAttribute('aria-disabled', this.interactive ? 'false' : 'true');
        // Coordinates along the bottom rank and the left file, as seen.
        const cell = this.coords.children[row * 8 + col];
        cell.textContent = '';
        cell.className = light ? 'l' : 'd';
        if (row === 7) cell.appendChild(coord('file', sq[0]));
        if (col === 0) cell.appendChild(coord('rank', sq[1]));
      }
    }
    this.roving();
  }

  // One square in the tab order: the focus square.
  roving() {
    for (const [sq, b] of this.buttons) b.tabIndex = sq === this.focus ? 0 : -1;
  }

  set(state) {
    this.position = state.board;
    this.legal = state.legal;
    this.last = state.last;
    this.premoveSide = state.premoveSide || null;
    this.premove = state.premove ? readMove(state.premove) : null;
    this.interactive = state.legal.length > 0 || !!this.premoveSide;
    this.side = this.premoveSide || state.to_move;
    // A capture is compulsory: when there is one, every move is one, and
    // the pieces that can make one are marked.
    const moves = state.legal.map(readMove);
    this.mustFrom = new Set(moves.length && moves.every((m) => m.capture) ? moves.map((m) => m.from) : []);
    if (this.selected && !this.canStart(this.selected)) this.selected = null;
    this.render();
  }

  flip(on) { this.flipped = on; this.render(); }

  clicked(e, sq) {
    if (this.suppressClick) { this.suppressClick = false; return; }
    this.choose(sq);
  }

  // Whether the piece letter is the moving side's.
  // A move may start from sq: a legal one's square, or, for a move asked
  // for in advance, any square of one's own piece.
  canStart(sq) {
    if (this.premoveSide) return this.mine(this.pieceAt(sq));
    return this.movesFrom(sq).length > 0;
  }

  // A move chosen on the board: made now, or asked for in advance.
  send(from, to) {
    if (this.premoveSide) {
      if (this.onPremove) this.onPremove(from, to);
    } else {
      this.onMove(from, to);
    }
  }

  mine(piece) {
    return !!piece && (piece === piece.toUpperCase()) === (this.side === 'white');
  }

  choose(sq) {
    if (!this.interactive) return;
    const piece = this.pieceAt(sq);
    if (this.selected && sq !== this.selected && !this.mine(piece)) {
      // Any destination goes to the server, which says why a move that is
      // not legal is refused.
      const from = this.selected;
      this.selected = null;
      this.render();
      this.send(from, sq);
      return;
    }
    // A click elsewhere takes back a move asked for in advance.
    if (this.premoveSide && this.premove && !this.selected && !this.mine(piece)) {
      if (this.onPremove) this.onPremove(null);
      return;
    }
    this.selected = this.selected === sq || !this.mine(piece) ? null : sq;
    this.render();
  }

  key(e, sq) {
    const steps = { ArrowUp: [0, -1], ArrowDown: [0, 1], ArrowLeft: [-1, 0], ArrowRight: [1, 0] };
    if (e.key in steps) {
      e.preventDefault();
      const [dc, dr] = steps[e.key];
      const idx = [...this.el.children].slice(0, 64).findIndex((b) => b.dataset.square === sq);
      const col = Math.min(7, Math.max(0, (idx % 8) + dc));
      const row = Math.min(7, Math.max(0, Math.floor(idx / 8) + dr));
      this.focus = this.cellSquare(col, row);
      this.roving();
      this.buttons.get(this.focus).focus();
    } else if (e.key === 'Escape' && this.selected) {
      this.selected = null;
      this.render();
    }
  }

  dragStart(e, sq) {
    if (!this.interactive || e.button > 0) return;
    const piece = this.pieceAt(sq);
    if (!piece || !this.canStart(sq)) return;
    const b = this.buttons.get(sq);
    const rect = b.getBoundingClientRect();
    const startX = e.clientX, startY = e.clientY;
    let ghost = null;
    const move = (ev) => {
      if (!ghost && Math.hypot(ev.clientX - startX, ev.clientY - startY) > 6) {
        ghost = document.createElement('div');
        ghost.className = 'drag-ghost';
        ghost.style.width = rect.width + 'px';
        ghost.style.height = rect.height + 'px';
        ghost.style.backgroundImage = b.style.backgroundImage;
        document.body.appendChild(ghost);
        b.classList.add('dragging');
        this.selected = sq;
        this.render();
        this.buttons.get(sq).classList.add('dragging');
      }
      if (ghost) {
        ghost.style.left = ev.clientX - rect.width / 2 + 'px';
        ghost.style.top = ev.clientY - rect.height / 2 + 'px';
      }
    };
    const up = (ev) => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      window.removeEventListener('pointercancel', up);
      if (!ghost) return;  // a click: the click handler selects
      ghost.remove();
      this.suppressClick = true;
      setTimeout(() => { this.suppressClick = false; }, 0);
      const under = document.elementFromPoint(ev.clientX, ev.clientY);
      const target = under && under.closest('.sq');
      this.selected = null;
      this.render();
      if (target && target.dataset.square !== sq) this.send(sq, target.dataset.square);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
    window.addEventListener('pointercancel', up);
  }
}

function coord(kind, text) {
  const s = document.createElement('span');
  s.className = 'coord ' + kind;
  s.textContent = text;
  return s;
}
