// The README's picture of the web page: the page in headless Chromium at ?scale=1, muted, at
// the pause after the symbol rows of the show from 12:57:30.00, caught when its canvas is the
// simulated machine's picture with the blinking cells shown. Usage: node screenshot.mjs OUT.png
import {expectedFor, giveExpected, key, launchBrowser, openPage, serveSite, waitForPicture} from './harness.mjs';

const out = process.argv[2];
if (!out) throw new Error('usage: node screenshot.mjs OUT.png');
const time = '12:57:30.00';
const {pictures} = expectedFor(time);
const site = await serveSite();
const browser = await launchBrowser();
try {
  const page = await openPage(browser, site, `?scale=1&mute&time=${time}`);
  await page.setViewport({width: 760, height: 540});
  await giveExpected(page, {intro: pictures['intro-shown'], symbols: pictures['symbols-shown']});
  await waitForPicture(page, ['intro']);
  await page.keyboard.press(key('Space'));
  await waitForPicture(page, ['symbols'], {timeout: 45000});
  await page.screenshot({path: out});
  console.log(out);
} finally {
  await browser.close();
  await site.close();
}
