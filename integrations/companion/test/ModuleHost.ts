// What Companion does with a connection module, done by a test: load its entrypoint (import() as
// Companion 5 does, or require() as Companion 4.3 does), construct its default export with a
// host context, start it with a config, and run its actions' and feedbacks' own callbacks.
// @companion-module/base 2.x ships no host of its own (Companion keeps that), so the context is
// built here from the base's InstanceContext interface.
import { createRequire } from 'node:module'
import { pathToFileURL } from 'node:url'

export type Load = 'import' | 'require'

export interface Entrypoint {
	Module: new (internal: unknown) => unknown
	UpgradeScripts: unknown[]
}

type Callback = (event: Record<string, unknown>, context: Record<string, unknown>) => unknown
interface Definition {
	callback: Callback
	options: Array<{ id: string; default?: unknown }>
}

/** Loads the entrypoint file the way `how` says; the class and the upgrade scripts it exports. */
export async function loadEntrypoint(file: string, how: Load): Promise<Entrypoint> {
	const exports = (
		how === 'import' ? await import(pathToFileURL(file).href) : createRequire(import.meta.url)(file)
	) as Record<string, unknown>
	const Module = exports['default']
	if (typeof Module !== 'function') {
		throw new Error(`${how}(${file}): the default export is ${typeof Module}, not a constructor`)
	}
	return {
		Module: Module as Entrypoint['Module'],
		UpgradeScripts: (exports['UpgradeScripts'] as unknown[] | undefined) ?? [],
	}
}

/** Whether this Node can require() an ES module (22.12 and 20.19 on; Companion 4.3 runs 22). */
export function canRequireEsm(): boolean {
	const [major = 0, minor = 0] = process.versions.node.split('.').map(Number)
	return major > 22 || (major === 22 && minor >= 12) || (major === 20 && minor >= 19)
}

interface Instance {
	init(config: unknown, isFirstInit: boolean, secrets: unknown): Promise<void>
	configUpdated(config: unknown, secrets: unknown): Promise<void>
	destroy(): Promise<void>
	getConfigFields(): Array<{ id: string }>
}

let hostLogs: string[] | null = null

export class ModuleHost {
	readonly statuses: Array<{ status: string; message: string | null }> = []
	readonly variables: Record<string, unknown> = {}
	readonly logs: string[] = []
	actions: Record<string, Definition> = {}
	feedbacks: Record<string, Definition> = {}
	presets: { structure: Array<{ id: string; definitions: string[] }>; presets: Record<string, any> } = {
		structure: [],
		presets: {},
	}
	feedbackChecks = 0
	readonly instance: Instance
	/** Called at each status the module reports, as Companion's connection list shows it. */
	onStatus: (status: string, message: string | null) => void = () => undefined

	constructor(Module: Entrypoint['Module'], upgradeScripts: unknown[] = [], label = 'kelvarin') {
		// The base writes its log through this global when the host sets it, as Companion does.
		hostLogs = this.logs
		;(globalThis as Record<string, unknown>)['COMPANION_LOGGER'] = (_source: unknown, level: string, message: string) =>
			hostLogs?.push(`${level}: ${message}`)
		const context = {
			_isInstanceContext: true,
			id: 'test-connection',
			label,
			upgradeScripts,
			sharedUdpSocketHandlers: new Map(),
			sharedUdpSocketJoin: async () => Promise.reject(new Error('not in this host')),
			sharedUdpSocketLeave: async () => undefined,
			sharedUdpSocketSend: async () => undefined,
			saveConfig: () => undefined,
			updateStatus: (status: string, message: string | null) => {
				this.statuses.push({ status, message })
				this.onStatus(status, message)
			},
			oscSend: () => undefined,
			recordAction: () => undefined,
			setActionDefinitions: (actions: Record<string, Definition>) => (this.actions = actions),
			subscribeActions: () => undefined,
			unsubscribeActions: () => undefined,
			setFeedbackDefinitions: (feedbacks: Record<string, Definition>) => (this.feedbacks = feedbacks),
			unsubscribeFeedbacks: () => undefined,
			checkFeedbacks: () => this.feedbackChecks++,
			checkAllFeedbacks: () => this.feedbackChecks++,
			checkFeedbacksById: () => this.feedbackChecks++,
			setPresetDefinitions: (structure: ModuleHost['presets']['structure'], presets: Record<string, unknown>) =>
				(this.presets = { structure, presets }),
			setVariableDefinitions: () => undefined,
			setVariableValues: (values: Record<string, unknown>) => Object.assign(this.variables, values),
			getVariableValue: (id: string) => this.variables[id],
		}
		this.instance = new Module(context) as Instance
	}

	get status(): string | undefined {
		return this.statuses.at(-1)?.status
	}

	/** Runs action `actionId`'s own callback as a key on `controlId` does; its error is Companion's. */
	async action(actionId: string, options: Record<string, unknown> = {}, controlId = 'bank:1'): Promise<void> {
		const definition = this.actions[actionId]
		if (!definition) throw new Error(`the module has no action ${actionId}`)
		const defaults = Object.fromEntries(definition.options.map((o) => [o.id, o.default]))
		await definition.callback(
			{ id: `${controlId}/${actionId}`, controlId, actionId, options: { ...defaults, ...options }, surfaceId: 'deck' },
			{ type: 'action', setCustomVariableValue: () => undefined },
		)
	}

	/** Runs a preset's key press (`down`) or release (`up`) actions, in order, as Companion does. */
	async presetKey(presetId: string, edge: 'down' | 'up', controlId = `preset:${presetId}`): Promise<void> {
		const preset = this.presets.presets[presetId]
		if (!preset) throw new Error(`the module has no preset ${presetId}`)
		for (const step of preset.steps[0][edge] as Array<{ actionId: string; options: Record<string, unknown> }>) {
			await this.action(step.actionId, step.options, controlId)
		}
	}

	async feedback(feedbackId: string, options: Record<string, unknown> = {}): Promise<unknown> {
		const definition = this.feedbacks[feedbackId]
		if (!definition) throw new Error(`the module has no feedback ${feedbackId}`)
		return definition.callback(
			{ id: feedbackId, controlId: 'bank:1', feedbackId, type: 'boolean', options, previousOptions: null },
			{ type: 'feedback' },
		)
	}
}
