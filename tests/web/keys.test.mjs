// The page's keys, sent as real key events through the DevTools protocol: any key that types
// something ends the introduction's wait (a modifier alone does not); F10, alone or with
// Shift, Ctrl or Alt, ends the show with the blank picture and the line under it; Ctrl+NumLock
// and the Pause key hold the show, Shift does not let it go on and Space does; Alt+Enter is the
// page's full screen; and the browser does nothing of its own with the keys the show sees (F10,
// Tab, F5, Backspace, the arrows).
import assert from 'node:assert/strict';
import {before, test} from 'node:test';

import {endedLine, giveExpected, inFirefox, key, picturesWithEnded, siteInBrowser, sleep,
        statusLine, symbolsDrawn, waitForPicture} from './harness.mjs';

const time = '12:57:30.00';
const pages = siteInBrowser();
let expected;

before(() => {
  expected = picturesWithEnded(time);
});

// A page at its introduction's wait, which records whether the browser was told to leave
// alone the key events that reached it.
async function atIntroduction() {
  const page = await pages.open(`?scale=1&mute&time=${time}`);
  await giveExpected(page, expected);
  await page.evaluate(() => {
    window.keysLeftAlone = [];
    document.addEventListener('keydown', (event) => {
      window.keysLeftAlone.push([event.code, event.defaultPrevented]);
    });
  });
  await waitForPicture(page, ['intro-shown', 'intro-hidden']);
  return page;
}

async function pressWith(page, modifier, name) {
  if (modifier) await page.keyboard.down(modifier);
  await page.keyboard.press(key(name));
  if (modifier) await page.keyboard.up(modifier);
}

for (const name of ['KeyA', 'Enter', 'Space', 'F1', 'ArrowUp', 'Tab']) {
  test(`${name} ends the introduction's wait`, async () => {
    const page = await atIntroduction();
    await page.keyboard.press(key(name));
    await waitForPicture(page, ['notice-shown', 'notice-hidden'], {timeout: 3000});
    assert.deepEqual(page.problems, []);
    await page.close();
  });
}

test('a modifier alone does not end the wait', async () => {
  const page = await atIntroduction();
  for (const key of ['Shift', 'Control', 'Alt']) await page.keyboard.press(key);
  await sleep(500);
  await waitForPicture(page, ['intro-shown', 'intro-hidden'], {timeout: 1000});
  await page.close();
});

for (const modifier of [null, 'Shift', 'Control', 'Alt']) {
  test(`${modifier ? modifier + '+' : ''}F10 ends the show`, async () => {
    const page = await atIntroduction();
    await pressWith(page, modifier, 'F10');
    await waitForPicture(page, ['ended'], {timeout: 3000});
    assert.equal(await statusLine(page), endedLine);
    assert.equal(await page.evaluate(() => document.documentElement.dataset.quillmor), 'ended');
    // The browser was kept from its own use of F10 (its menu), and the page still stands.
    assert.deepEqual(await page.evaluate(() => window.keysLeftAlone.find(([code]) => code == 'F10')),
                     ['F10', true]);
    assert.deepEqual(page.problems, []);
    await page.close();
  });
}

test('Alt+Enter and the button switch full screen, and the show never sees Alt+Enter', async () => {
  const page = await atIntroduction();
  const fullScreen = () => page.evaluate(() => document.fullscreenElement?.id ?? null);
  await pressWith(page, 'Alt', 'Enter');
  await sleep(300);
  assert.equal(await fullScreen(), 'screen');
  await pressWith(page, 'Alt', 'Enter');
  await sleep(300);
  assert.equal(await fullScreen(), null);
  await waitForPicture(page, ['intro-shown', 'intro-hidden'], {timeout: 1000});  // still waiting
  await page.click('#full');
  await sleep(300);
  assert.equal(await fullScreen(), 'screen');
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('the browser does nothing of its own with the keys the show sees', async () => {
  const page = await atIntroduction();
  // Something Tab would move the focus to, and a history that Backspace could once go back in.
  await page.evaluate(() => {
    const field = document.createElement('input');
    field.id = 'field';
    document.body.append(field);
  });
  const url = page.url();
  for (const key of ['Tab', 'F5', 'Backspace', 'ArrowDown', 'PageDown', 'F1', 'F12', 'Escape']) {
    await page.keyboard.press(key);
  }
  await sleep(300);
  assert.equal(page.url(), url);
  assert.equal(await page.evaluate(() => document.activeElement.id), '');
  const events = await page.evaluate(() => window.keysLeftAlone);
  assert.ok(events.length >= 8);
  assert.deepEqual(events.filter(([, prevented]) => !prevented), []);
  await page.close();
});

for (const [modifier, name] of [['Control', 'NumLock'], [null, 'Pause']]) {
  // WebDriver's keys have no NumLock, so Firefox's driver cannot send it.
  const skip = inFirefox && name == 'NumLock' ? 'WebDriver has no NumLock key' : false;
  test(`${modifier ? modifier + '+' : ''}${name} holds the show; Shift does not let it go on, Space does`,
       {timeout: 30000, skip}, async () => {
    const page = await atIntroduction();
    await page.keyboard.press(key('Space'));
    while (await symbolsDrawn(page, 0) < 5) await sleep(50);
    await pressWith(page, modifier, name);
    await sleep(200);
    const held = await symbolsDrawn(page, 700);
    assert.equal(await symbolsDrawn(page, 700), held, 'held');
    await page.keyboard.press('Shift');
    assert.equal(await symbolsDrawn(page, 700), held, 'still held after Shift');
    await page.keyboard.press(key('Space'));
    await sleep(300);
    assert.ok(await symbolsDrawn(page, 700) > held, 'going on after Space');
    assert.deepEqual(page.problems, []);
    await page.close();
  });
}
