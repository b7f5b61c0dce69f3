// The page's picture, read back from its canvas at ?scale=1, against the show run on the
// simulated machine from the same time of day: the introduction, the notice, and the pauses
// after the symbol rows and after the scatter of the first display cycle, dot for dot, with
// the blinking cells caught in both phases. Over the whole cycle the page says nothing to the
// browser's console, throws nothing and asks for nothing it does not have (its icon is its own).
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {expectedFor, giveExpected, key, siteInBrowser, waitForPicture} from './harness.mjs';

const time = '12:57:30.00';
const pages = siteInBrowser();

test('a display cycle shows the simulated machine\'s pictures, blinking in both phases, quietly', {timeout: 120000}, async () => {
  const {pictures} = expectedFor(time);
  for (const name of ['symbols', 'scatter']) {
    assert.notDeepEqual(pictures[`${name}-shown`], pictures[`${name}-hidden`],
                        `${name}: the screen has blinking cells`);
  }
  const page = await pages.open(`?scale=1&mute&time=${time}`);
  await giveExpected(page, pictures);

  await waitForPicture(page, ['intro-shown', 'intro-hidden']);
  await page.keyboard.press(key('Space'));
  await waitForPicture(page, ['notice-shown', 'notice-hidden']);
  // Symbol rows for about 28 s, then their 2 s pause: watched for 1.5 s of it.
  const symbols = await waitForPicture(page, ['symbols-shown', 'symbols-hidden'], {timeout: 45000, watch: 1500});
  assert.deepEqual([...symbols].sort(), ['symbols-hidden', 'symbols-shown']);
  const scatter = await waitForPicture(page, ['scatter-shown', 'scatter-hidden'], {timeout: 20000, watch: 1500});
  assert.deepEqual([...scatter].sort(), ['scatter-hidden', 'scatter-shown']);

  assert.deepEqual(page.problems, []);
});
