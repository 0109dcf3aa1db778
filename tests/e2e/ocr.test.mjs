// Text recognition as a user scripts it: tolvane-cmd ocr_image and
// ocr_image_detail on PNGs of Japanese text rendered at test time, read by
// the real Tesseract engine.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createDeflate, deflateSync } from 'node:zlib';
import { runProgram, buildDir } from './lib/display.mjs';

const cmd = `${buildDir}/tools/tolvane-cmd`;
const render = `${buildDir}/tests/e2e/tolvane-ocr-render`;
let folder;

before(() => { folder = mkdtempSync(join(tmpdir(), 'tolvane-ocr-')); });
after(() => { rmSync(folder, { recursive: true, force: true }); });

async function renderPng(name, width, height, theme, texts) {
  const file = join(folder, name);
  const args = [file, String(width), String(height), theme];
  for (const t of texts) args.push(String(t.px), String(t.x), String(t.y), t.text);
  const result = await runProgram(render, args);
  assert.equal(result.code, 0, result.stderr);
  return file;
}

function pngSize(file) {
  const bytes = readFileSync(file);
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

const DIALOGUE = [
  { px: 24, x: 24, y: 20, text: '設定を保存しました' },
  { px: 20, x: 24, y: 80, text: 'このゲームを終了しますか' },
];

test('ocr_image reads Japanese text on light and dark backgrounds', async () => {
  for (const theme of ['light', 'dark']) {
    const file = await renderPng(`dialogue-${theme}.png`, 480, 140, theme, DIALOGUE);
    const result = await runProgram(cmd, ['ocr_image', JSON.stringify({ dataUrl: `@${file}` })]);
    assert.equal(result.code, 0, result.stderr);
    assert.equal(JSON.parse(result.stdout), '設定を保存しました\nこのゲームを終了しますか', theme);
  }
});

test('ocr_image_detail gives lines and words whose boxes lie inside the image', async () => {
  const file = await renderPng('detail.png', 640, 200, 'light', [
    { px: 28, x: 30, y: 24, text: 'ファイルを保存しました' },
    { px: 16, x: 30, y: 120, text: 'OK を押すと次へ進みます' },
  ]);
  const { width, height } = pngSize(file);
  // The data URL itself on standard input, as another program would pipe it.
  const dataUrl = `data:image/png;base64,${readFileSync(file).toString('base64')}\n`;
  const result = await runProgram(cmd, ['ocr_image_detail', '{"dataUrl":"-","lang":null}'], { input: dataUrl });
  assert.equal(result.code, 0, result.stderr);
  const detail = JSON.parse(result.stdout);
  assert.deepEqual(Object.keys(detail), ['text', 'lines']);
  assert.equal(detail.text, 'ファイルを保存しました\nOKを押すと次へ進みます');
  assert.deepEqual(detail.lines.map((line) => line.text), detail.text.split('\n'));
  for (const line of detail.lines) {
    assert.deepEqual(Object.keys(line), ['text', 'x', 'y', 'w', 'h', 'words']);
    assert.ok(line.words.length > 0);
    for (const word of line.words) {
      assert.deepEqual(Object.keys(word), ['text', 'x', 'y', 'w', 'h']);
      assert.ok(word.x >= 0 && word.y >= 0 && word.w > 0 && word.h > 0, JSON.stringify(word));
      assert.ok(word.x + word.w <= width && word.y + word.h <= height, JSON.stringify(word));
    }
    // The line box is the union of its words' boxes.
    assert.equal(line.x, Math.min(...line.words.map((w) => w.x)));
    assert.equal(line.y, Math.min(...line.words.map((w) => w.y)));
    assert.equal(line.x + line.w, Math.max(...line.words.map((w) => w.x + w.w)));
    assert.equal(line.y + line.h, Math.max(...line.words.map((w) => w.y + w.h)));
  }
  // Lines are in reading order, top to bottom.
  assert.ok(detail.lines[0].y + detail.lines[0].h <= detail.lines[1].y);
});

test('bad images and languages get clear errors', async () => {
  const empty = join(folder, 'empty.png');
  writeFileSync(empty, Buffer.alloc(0));
  const text = join(folder, 'notes.txt');
  writeFileSync(text, 'これは画像ではありません');
  const good = await renderPng('good.png', 200, 60, 'light', [{ px: 20, x: 10, y: 10, text: '日本語' }]);
  const truncated = join(folder, 'truncated.png');
  writeFileSync(truncated, readFileSync(good).subarray(0, 60));
  const cases = [
    { args: ['ocr_image', `{"dataUrl":"@${empty}"}`], code: 1,
      stderr: 'Windows OCR: BitmapDecoder::CreateAsync: no image data (0 bytes)\n' },
    { args: ['ocr_image_detail', `{"dataUrl":"@${empty}"}`], code: 1, stderr: 'BitmapDecoder: no image data (0 bytes)\n' },
    { args: ['ocr_image', `{"dataUrl":"@${text}"}`], code: 1,
      stderr: 'Windows OCR: BitmapDecoder::CreateAsync: not an image in a format the decoder reads (36 bytes)\n' },
    { args: ['ocr_image_detail', `{"dataUrl":"@${truncated}"}`], code: 1,
      stderr: 'GetSoftwareBitmap.get: the image data is truncated or corrupt: end of stream\n' },
    { args: ['ocr_image_detail', `{"dataUrl":"@${good}","lang":"xx"}`], code: 1,
      stderr: 'OCR 言語 "xx" は利用できません\n' },
    { args: ['ocr_image', `{"dataUrl":"@${good}","lang":"xx"}`], code: 1,
      stderr: 'Windows OCR: OCR 言語 "xx" がこの Windows で利用できません。"sudo apt install tesseract-ocr-jpn" から '
        + '"日本語" を追加するか、別の言語を指定してください。\n' },
    { args: ['ocr_image', '{"dataUrl":"data:image/jpeg;base64,"}'], code: 1,
      stderr: 'expected data URL with prefix data:image/png;base64,\n' },
    { args: ['ocr_image', `{"dataUrl":"@${join(folder, 'missing.png')}"}`], code: 1,
      stderr: `dataUrl: cannot read ${join(folder, 'missing.png')}: No such file or directory\n` },
  ];
  for (const c of cases) {
    const result = await runProgram(cmd, c.args);
    assert.deepEqual({ code: result.code, stdout: result.stdout, stderr: result.stderr },
      { code: c.code, stdout: '', stderr: c.stderr }, c.args.join(' '));
  }
});

// PNG files written here, byte by byte, for the hostile cases.
const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}
function png(width, height, colourType, rows, extra = []) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = colourType;
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', header),
    ...extra, chunk('IDAT', deflateSync(rows)), chunk('IEND', Buffer.alloc(0))]);
}
async function deflatedZeros(mebibytes) {
  const deflate = createDeflate({ level: 9 });
  const parts = [];
  deflate.on('data', (d) => parts.push(d));
  const done = new Promise((resolve) => deflate.on('end', resolve));
  const zeros = Buffer.alloc(1 << 20);
  for (let i = 0; i < mebibytes; i++) {
    if (!deflate.write(zeros)) await new Promise((resolve) => deflate.once('drain', resolve));
  }
  deflate.end();
  await done;
  return Buffer.concat(parts);
}

test('a PNG whose text chunk inflates to 1000 MiB is read within the memory ceiling', async () => {
  // 1 x 1 pixel and about 1 MB of file; the text is of no use to recognition.
  const text = Buffer.concat([Buffer.from('Comment\0\0', 'latin1'), await deflatedZeros(1000)]);
  const file = join(folder, 'text-bomb.png');
  writeFileSync(file, png(1, 1, 6, Buffer.from([0, 255, 255, 255, 255]), [chunk('zTXt', text)]));
  const result = await runProgram('/usr/bin/time', ['-f', 'max-rss-kb %M', cmd, 'ocr_image',
    JSON.stringify({ dataUrl: `@${file}` })]);
  assert.equal(result.code, 0, result.stderr);
  assert.equal(result.stdout, '""\n');
  const rss = Number(/max-rss-kb (\d+)/.exec(result.stderr)[1]);
  // The text alone would be 1000 MiB; the program itself needs about 60 MB.
  assert.ok(rss < 256 * 1024, `peak resident memory ${rss} kB`);
});

test('a recognition that passes its time limit stops with a clear error', async () => {
  // A screen full of text (noise is now found textless before recognition
  // starts). The limit is shortened here; the program's own is in the README.
  const file = new URL('../unit/ocr/fixtures/screen.png', import.meta.url).pathname;
  const env = { ...process.env, TOLVANE_OCR_DEADLINE_MS: '1' };
  for (const [command, prefix] of [['ocr_image', 'Windows OCR: '], ['ocr_image_detail', '']]) {
    const result = await runProgram(cmd, [command, JSON.stringify({ dataUrl: `@${file}` })], { env });
    assert.deepEqual({ code: result.code, stdout: result.stdout, stderr: result.stderr }, { code: 1, stdout: '',
      stderr: `${prefix}RecognizeAsync.get: recognition was stopped after the time limit of 1 ms\n` }, command);
  }
});
