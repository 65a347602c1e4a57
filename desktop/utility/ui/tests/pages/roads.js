// What both test pages share: the address of the recorder, the steps to take
// and the report of what each step got. The page is opened as
//   PAGE.html?port=RECORDER-PORT&appid=ID&name=RESULT-NAME&steps=state,start,wait,...
// and posts {step: result, ...} to its own server as /result?name=RESULT-NAME.
// A step's result is the reply's "recordingState" or "message", or
// "error: ..." when the page could not read a reply.
const query = new URLSearchParams(location.search);
const recorder = 'http://127.0.0.1:' + query.get('port');
const appid = query.get('appid');
const steps = (query.get('steps') || '').split(',').filter(Boolean);

// The waypoint a page submits: a command with an attribute naming the page.
function waypoint() {
    return {category: 'Tools', timestamp: Date.now(), duration: 250,
            attributes: {CommandName: 'Browser ' + query.get('name')}};
}

function pathOf(step) {
    if (step === 'state' || step === 'start' || step === 'pause' || step === 'resume' || step === 'stop')
        return '/record/lesson/' + step;
    return '/' + step;
}

function answerOf(reply) {
    return reply.recordingState || reply.message || JSON.stringify(reply);
}

async function runSteps(takeStep) {
    const report = {};
    for (const step of steps) {
        try {
            // "wait": six seconds of recorded time, so that the recording is kept.
            report[step] = step === 'wait' ? await new Promise(done => setTimeout(() => done('waited'), 6000))
                                           : await takeStep(step);
        } catch (error) {
            report[step] = 'error: ' + error;
        }
    }
    const text = JSON.stringify(report);
    document.getElementById('result').textContent = text;
    await fetch('/result?name=' + encodeURIComponent(query.get('name')), {method: 'POST', body: text});
}
