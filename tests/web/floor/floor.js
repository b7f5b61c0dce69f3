// The still page's script: the canvas drawn once, and with ?tone a square wave (699 Hz, the
// first symbol row's note) from an audio worklet, started by the first key as the show's
// sound is.
const canvas = document.getElementById('still');
const context = canvas.getContext('2d', {alpha: false});
context.fillStyle = '#000';
context.fillRect(0, 0, canvas.width, canvas.height);

function playTone() {
  const source = `class Square extends AudioWorkletProcessor {
    constructor() { super(); this.phase = 0; }
    process(inputs, outputs) {
      const out = outputs[0][0];
      const step = 699.4 / sampleRate;
      for (let i = 0; i < out.length; ++i) {
        out[i] = this.phase < 0.5 ? 0.25 : -0.25;
        this.phase = (this.phase + step) % 1;
      }
      return true;
    }
  }
  registerProcessor('floor-square', Square);`;
  const start = () => {
    window.removeEventListener('keydown', start);
    const audio = window.floorAudio = new AudioContext({latencyHint: 'interactive'});
    const url = URL.createObjectURL(new Blob([source], {type: 'application/javascript'}));
    audio.audioWorklet.addModule(url).then(() => {
      const node = new AudioWorkletNode(audio, 'floor-square', {numberOfInputs: 0, outputChannelCount: [1]});
      node.connect(audio.destination);
    });
  };
  window.addEventListener('keydown', start);
}

if (new URLSearchParams(location.search).has('tone')) playTone();
