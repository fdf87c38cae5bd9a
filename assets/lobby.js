// The lobby: the player's name and choices (opponent, level, side) are
// remembered in the browser, a time control's button starts the game with
// them and its increment, a board file from the player's own computer is
// read here and sent as text, and an open game is joined with one click.
const $ = (id) => document.getElementById(id);
const form = $('new-game');
const name = $('name');

const remembered = localStorage.getItem('antichess-name');
if (remembered) name.value = remembered;
const keepName = () => { if (name.value.trim()) localStorage.setItem('antichess-name', name.value); };
name.addEventListener('change', keepName);

// The choices of the last game started here are this one's.
const CHOICES = ['opponent', 'level', 'side'];
for (const choice of CHOICES) {
  const kept = localStorage.getItem(`antichess-${choice}`);
  const radio = kept && [...form.elements[choice]].find((r) => r.value === kept);
  if (radio) radio.checked = true;
}
const keepChoices = () => {
  for (const choice of CHOICES) {
    const value = form.elements[choice].value;
    if (value) localStorage.setItem(`antichess-${choice}`, value);
  }
};
form.addEventListener('change', keepChoices);

// The level matters against the computer only.
function showLevels() {
  $('levels').hidden = form.elements.opponent.value !== 'computer';
}
for (const r of form.elements.opponent) r.addEventListener('change', showLevels);
showLevels();

$('custom').addEventListener('click', () => {
  const box = $('custom-time');
  box.hidden = !box.hidden;
  $('custom').setAttribute('aria-expanded', String(!box.hidden));
  if (!box.hidden) $('custom-minutes').focus();
});

// A board file is small: anything larger is not one.
const MAX_FILE = 4096;
let reading = null;
$('board-file').addEventListener('change', () => {
  const file = $('board-file').files[0];
  const note = $('board-file-note');
  $('board-text').value = '';
  note.textContent = '';
  if (!file) return;
  if (file.size > MAX_FILE) {
    note.textContent = `${file.name} is too large to be a board file.`;
    return;
  }
  reading = new Promise((resolve) => {
    const reader = new FileReader();
    reader.onload = () => {
      $('board-text').value = String(reader.result);
      note.textContent = `${file.name} is ready.`;
      resolve();
    };
    reader.onerror = () => {
      note.textContent = `${file.name} could not be read.`;
      resolve();
    };
    reader.readAsText(file);
  }).finally(() => { reading = null; });
});

form.addEventListener('submit', async (e) => {
  const by = e.submitter;
  if (reading) {
    // The file is still being read: send the form once it has been.
    e.preventDefault();
    await reading;
    form.requestSubmit(by);
    return;
  }
  keepName();
  keepChoices();
  let increment = by && by.dataset.increment;
  if (by && by.value === 'custom') increment = $('custom-increment').value;
  $('increment').value = String(Math.max(0, Math.floor(Number(increment) || 0)));
});

// One click joins an open game with the name above, then opens it.
for (const a of document.querySelectorAll('a.join[data-api]')) {
  a.addEventListener('click', async (e) => {
    e.preventDefault();
    keepName();
    try {
      await fetch(a.dataset.api + 'join', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ name: name.value.trim() || 'Player' }),
        cache: 'no-store',
      });
    } catch (err) { /* the game screen says how the game stands */ }
    location.href = a.href;
  });
}
