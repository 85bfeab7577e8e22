// The plain text of each article's lead section as wtf_wikipedia renders
// it, for scripts/readability.py: reads a JSON list of wiki texts on
// standard input and writes the list of their lead texts.
const wtf = require('wtf_wikipedia');

let input = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (chunk) => { input += chunk; });
process.stdin.on('end', () => {
  const leads = JSON.parse(input).map((text) => {
    try {
      const sections = wtf(text).sections();
      return sections.length ? sections[0].text() : '';
    } catch (e) {
      return null;  // the library could not read it: the article is not compared
    }
  });
  process.stdout.write(JSON.stringify(leads));
});
